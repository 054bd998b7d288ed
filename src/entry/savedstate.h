// A file's access state saved for later: open or closed, the access code,
// streaming and the table lock, the order and the position in it, the record
// last read, and the holds and watches asked for and taken. It refers to the
// declared file (the HostFCB), not to the driver state, so it stays valid
// across a close and a reopen; restoring replays the state through the
// program's own file statements (host::ProgramHook), which enter the driver
// again, and leaves the object as it was, so it can be restored again.
//
// The program holds the object's address as a word. The driver hands out
// and takes back only addresses of objects it made and has not freed: any
// other word is no saved state.
#pragma once

#include <cstdint>
#include <span>

#include "host/driverblocks.h"
#include "host/dynstr.h"
#include "host/errorstate.h"
#include "host/hosterror.h"
#include "tables/call.h"

namespace vlr::entry {

class SavedFileState {
 public:
  // The state of table's file now; nullptr when memory runs out.
  static SavedFileState* save(host::OpenTable* table);
  // The saved state behind a word, if the driver made it and it is not
  // freed; nullptr for any other word.
  static SavedFileState* from_word(std::intptr_t word);

  SavedFileState(const SavedFileState&) = delete;
  SavedFileState& operator=(const SavedFileState&) = delete;

  // The object takes its fixed size from the host's allocator.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // The virtual operations in their slot order; the destructor takes the
  // last two slots (destroy, and destroy and free).
  virtual void free_record_copy();
  [[nodiscard]] virtual bool take_record_copy(const HostFCB* file);
  // Copies the record copy back into the record buffer (restore does not).
  virtual void put_record_copy_back(HostFCB* file) const;
  // Restores the state on the file of table: 0, 35 when the record reached
  // again is not the one saved, 47 for a state of another file.
  [[nodiscard]] virtual host::HostError restore(host::OpenTable* table) const;
  virtual ~SavedFileState();

  HostFCB* file() const { return file_; }

 private:
  SavedFileState() = default;
  [[nodiscard]] bool capture(host::OpenTable* table);
  void reposition(HostFCB* file, host::HostError& result) const;
  void replay_order(HostFCB* file) const;

  errcodeblock error_state_;  // the host's error state when saved
  std::uint8_t* record_copy_ = nullptr;
  std::int32_t record_length_ = 0;
  std::int32_t access_code_ = 0;
  std::uint32_t host_flags_ = 0;  // the state word's bits the host keeps
  HostFCB* file_ = nullptr;
  std::int32_t last_operation_ = 0;
  HostKCB* current_key_ = nullptr;  // nullptr in record-number order
  host::DynStr reset_position_;
  host::DynStr order_position_;
  host::DynStr record_position_;
  std::int32_t last_read_operation_ = 0;
  std::int32_t hold_time_ = 0;
  HostKCB* order_key_ = nullptr;
  std::int32_t order_record_number_ = 0;
};

// The bytes each saved state takes from the host's allocator.
constexpr std::size_t kSavedStateSize = 512;

// Saved states made and not yet freed, over the process.
std::size_t live_saved_states();

// save_state, restore_state and free_state.
std::span<const tables::HandlerEntry> state_handlers();

}  // namespace vlr::entry

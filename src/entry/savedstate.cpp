/*
 * Captures where a file stands and brings it back by running ordinary file statements rather than
 * by writing driver fields, apart from one pending position. A save builds a state object, fills
 * it from the open table and the host's answers, and only then enters its address in a
 * mutex-guarded set. Restore and free look the program's word up in that set before using it.
 * Restoring goes in a fixed order: error state, open or close, streaming and lock, the record last
 * read, the order, then requests still pending. Position texts travel over the host's string
 * stack, so each push or pop must sit next to its statement.
 */
#include "entry/savedstate.h"

#include <cstring>
#include <mutex>
#include <unordered_set>

#include "entry/positions.h"
#include "host/alloc.h"
#include "host/programhook.h"
#include "host/strings.h"

namespace vlr::entry {
namespace {

// operator new ignores the size asked for and takes kSavedStateSize bytes, so a larger object
// would run past its block.
static_assert(sizeof(SavedFileState) <= kSavedStateSize);

// The addresses of the saved states made and not yet freed. A word the
// program gives back is followed only when it is one of them.
std::mutex live_mutex;
// Call this only with live_mutex held; the set itself has no lock of its own.
std::unordered_set<const void*>& live() {
  static std::unordered_set<const void*> states;
  return states;
}

bool is_order_read(std::int32_t operation) {
  const auto op = static_cast<host::Op>(operation);
  return op == host::Op::kNext || op == host::Op::kPrevious || op == host::Op::kSkip;
}

// Leaves the answer on the host's string stack; the caller must pop it straight afterwards. A null
// key asks for the position in file order.
void position_of(HostFCB* file, HostKCB* key) {
  if (key != nullptr) {
    host::program_hook().run_key_statement(host::Op::kPositionInKey, key, {});
  } else {
    host::program_hook().run_statement(host::Op::kPosition, file, {});
  }
}

// The text is pushed first because the statement gets no argument for it and finds it on the
// stack.
void reset_to(const host::DynStr& position, HostFCB* file, HostKCB* key) {
  position.push();
  if (key != nullptr) {
    host::program_hook().run_key_statement(host::Op::kResetKeyToPosition, key, {});
  } else {
    host::program_hook().run_statement(host::Op::kResetFileToPosition, file, {});
  }
}

}  // namespace

// Being noexcept, a null return makes the new expression yield nullptr without running the
// constructor, which is what save tests for.
void* SavedFileState::operator new(std::size_t) noexcept { return host::allocate_zeroed(kSavedStateSize); }

void SavedFileState::operator delete(void* block) noexcept { host::release(block); }

// The address is registered only after capture has succeeded, so a half-filled state can't be
// found. The mutex is not held during capture, whose statements enter the driver again.
SavedFileState* SavedFileState::save(host::OpenTable* table) {
  auto* state = new SavedFileState();
  if (state == nullptr) return nullptr;
  if (!state->capture(table)) {
    delete state;
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(live_mutex);
  live().insert(state);
  return state;
}

// The word is compared as an address and not dereferenced, so a made-up value does no harm here.
// Zero is never in the set and gives nullptr.
SavedFileState* SavedFileState::from_word(std::intptr_t word) {
  const auto* address = reinterpret_cast<const void*>(word);
  std::lock_guard<std::mutex> lock(live_mutex);
  return live().count(address) != 0 ? reinterpret_cast<SavedFileState*>(word) : nullptr;
}

// The address leaves the set before operator delete gives the block back, so a later block at the
// same address is not taken for this state. For a state whose capture failed the erase finds
// nothing.
SavedFileState::~SavedFileState() {
  free_record_copy();
  std::lock_guard<std::mutex> lock(live_mutex);
  live().erase(this);
}

void SavedFileState::free_record_copy() {
  host::release(record_copy_);
  record_copy_ = nullptr;
  record_length_ = 0;
}

// A file without a record buffer, or with length 0, counts as success with no copy; false means
// the allocation failed, and the length then stays 0.
bool SavedFileState::take_record_copy(const HostFCB* file) {
  free_record_copy();
  if (file->record == nullptr || file->record_length <= 0) return true;
  record_copy_ = static_cast<std::uint8_t*>(host::allocate(static_cast<std::size_t>(file->record_length)));
  if (record_copy_ == nullptr) return false;
  record_length_ = file->record_length;
  std::memcpy(record_copy_, file->record, static_cast<std::size_t>(record_length_));
  return true;
}

void SavedFileState::put_record_copy_back(HostFCB* file) const {
  if (record_copy_ == nullptr || file->record == nullptr) return;
  // The shorter length wins: a 40-byte copy going into a 32-byte buffer writes 32 bytes.
  const std::int32_t length = file->record_length < record_length_ ? file->record_length : record_length_;
  if (length > 0) std::memcpy(file->record, record_copy_, static_cast<std::size_t>(length));
}

// The position texts are asked of the host, whose statements enter the
// driver again on the same file.
bool SavedFileState::capture(host::OpenTable* table) {
  // The plain fields are read before any statement runs, since those statements work on the same
  // table and may change it.
  file_ = table->file;
  access_code_ = table->access_code;
  host_flags_ = table->state_word;
  last_operation_ = table->last_operation;
  hold_time_ = table->hold_time;
  order_key_ = table->order_key;
  order_record_number_ = table->order_record_number;
  if (!reset_position_.append(table->reset_position, table->reset_position_length)) return false;
  current_key_ = table->current_key == nullptr ? nullptr : table->current_key->host_key;
  last_read_operation_ = table->last_read_operation;
  // A record read in the order is found again through the order position;
  // any other (a direct read, or a read before the order was set anew)
  // through its own.
  const bool read_in_order = is_order_read(last_read_operation_) && is_order_read(last_operation_);
  // After kNext and then kSetKey, the last read is an order read but the last operation is not, so
  // the record's own position is asked for.
  if (last_read_operation_ != 0 && !read_in_order) {
    host::program_hook().run_statement(host::Op::kPosition, file_, {});
    if (!record_position_.pop()) return false;
  }
  const auto last = static_cast<host::Op>(last_operation_);
  if (last == host::Op::kNext || last == host::Op::kPrevious) {
    // The table is fetched again through the file because the kPosition statement above may have
    // entered the driver. After kNext or kPrevious it already holds the order position; after
    // kSkip that has to be asked for.
    const host::OpenTable* now = file_->open_table;
    if (now != nullptr && !order_position_.append(now->order_position, now->order_position_length)) return false;
  } else if (last == host::Op::kSkip) {
    position_of(file_, current_key_);
    if (!order_position_.pop()) return false;
  }
  return take_record_copy(file_);
}

// The error state comes back even when the call is then refused with kMismatch. Statements run
// from here on can set a new error over it.
host::HostError SavedFileState::restore(host::OpenTable* table) const {
  error_state_.restore();
  const host::ProgramHook& program = host::program_hook();
  if (table->file != file_) return host::HostError::kMismatch;
  HostFCB* file = file_;
  const bool saved_open = (host_flags_ & host::kStateOpen) != 0;
  // Saved closed but open now: close, and nothing else is replayed. Saved open but closed now:
  // open with the saved access code. When both agree, neither statement runs.
  if (saved_open != ((table->state_word & host::kStateOpen) != 0)) {
    if (!saved_open) {
      program.run_statement(host::Op::kClose, file, {});
      return host::HostError::kNone;
    }
    program.run_statement(host::Op::kOpen, file, {access_code_});
  }
  if ((host_flags_ & host::kStateStreaming) != 0) program.run_statement(host::Op::kStream, file, {});
  if ((host_flags_ & host::kStateLocked) != 0) program.run_statement(host::Op::kLock, file, {});
  host::HostError result = host::HostError::kNone;
  bool replay = true;
  if (last_read_operation_ != 0) {
    // Watch and hold are asked for before the record is read again, because it is the read that
    // takes them.
    if ((host_flags_ & host::kStateWatched) != 0) program.run_statement(host::Op::kWatch, file, {});
    if ((host_flags_ & host::kStateHeld) != 0) program.run_statement(host::Op::kHold, file, {});
    if (is_order_read(last_read_operation_) && is_order_read(last_operation_)) {
      reposition(file, result);
      // reposition has already set the order by its position; replaying the last operation too
      // would move the file off the record.
      replay = false;
    } else {
      record_position_.push();
      program.run_statement(host::Op::kGetFileAtPosition, file, {});
    }
  }
  if (replay) replay_order(file);
  // Requests that were still waiting come after the reread, which would otherwise use them up.
  if ((host_flags_ & host::kStateWatchPending) != 0) program.run_statement(host::Op::kWatch, file, {});
  if ((host_flags_ & host::kStateHoldPending) != 0) {
    program.run_statement(host::Op::kHoldFor, file, {hold_time_});
  }
  return result;
}

// Back at the record read in the order: reset to its position and read it
// again; a record at another position now is 35.
void SavedFileState::reposition(HostFCB* file, host::HostError& result) const {
  // A reset to a position makes the next read return the record there. With 10, 20, 30 and 20
  // saved, kNext gives 20; if 20 is gone it gives 30, whose position differs, and the result is
  // kRecordNotFound. A kSkip is replayed as one kNext, whatever its distance was.
  reset_to(order_position_, file, current_key_);
  if (static_cast<host::Op>(last_read_operation_) == host::Op::kPrevious) {
    host::program_hook().run_statement(host::Op::kPrevious, file, {});
  } else {
    host::program_hook().run_statement(host::Op::kNext, file, {});
  }
  // When the read itself fails, the host's error code already holds the reason and there is no
  // position to compare.
  if (_Hst$ErrCodeVal() != 0) return;
  position_of(file, current_key_);
  host::DynStr reached;
  if (!reached.pop() || reached.view() != order_position_.view()) result = host::HostError::kRecordNotFound;
}

// The first switch handles file order and needs no key; the second runs only with a current key.
// No operation appears in both, so at most one order statement is replayed.
void SavedFileState::replay_order(HostFCB* file) const {
  const host::ProgramHook& program = host::program_hook();
  const auto last = static_cast<host::Op>(last_operation_);
  switch (last) {
    case host::Op::kSetFile: program.run_statement(last, file, {}); break;
    case host::Op::kSetFileByKey:
      program.run_statement(last, file, {reinterpret_cast<std::intptr_t>(order_key_)});
      break;
    case host::Op::kSetFileAt: program.run_statement(last, file, {order_record_number_}); break;
    case host::Op::kResetFileToPosition: reset_to(reset_position_, file, nullptr); break;
    case host::Op::kNext: case host::Op::kPrevious: case host::Op::kSkip:
      // The entry re-establishes the position before the next read in the order.
      if (host::OpenTable* table = file->open_table; table != nullptr) {
        // Gets here when the last read was none or a direct one, as restore sends two order reads
        // to reposition. Pointer and length change together, and only if kept_position returned a
        // buffer.
        if (char* kept = kept_position(table->pending_reposition, table->pending_reposition_length,
                                       order_position_.view())) {
          table->pending_reposition = kept;
          table->pending_reposition_length = order_position_.length();
        }
      }
      break;
    default:
      break;
  }
  if (current_key_ == nullptr) return;
  switch (last) {
    // set_key_at_value takes the key's value from the record buffer.
    case host::Op::kSetKey: case host::Op::kSetKeyAtValue:
      program.run_key_statement(last, current_key_, {});
      break;
    case host::Op::kSetKeyAtNumber: case host::Op::kSetKeyAtEntry:
      program.run_key_statement(last, current_key_, {order_record_number_});
      break;
    case host::Op::kResetKeyToPosition: reset_to(reset_position_, file, current_key_); break;
    default: break;
  }
}

std::size_t live_saved_states() {
  std::lock_guard<std::mutex> lock(live_mutex);
  return live().size();
}

namespace {

host::HostError handle_save_state(tables::Call& call) {
  // Zero is set first so that a failed save leaves the program a word that from_word will refuse.
  call.value = 0;
  if (call.table == nullptr) return host::HostError::kNoDriverState;
  SavedFileState* state = SavedFileState::save(call.table);
  if (state == nullptr) return host::HostError::kOutOfMemory;
  call.value = reinterpret_cast<std::intptr_t>(state);
  return host::HostError::kNone;
}

host::HostError handle_restore_state(tables::Call& call) {
  const SavedFileState* state = SavedFileState::from_word(call.word(0));
  // The word is checked before the table, so a bad word gives kNoSavedState even on a file with no
  // driver state.
  if (state == nullptr) return host::HostError::kNoSavedState;
  if (call.table == nullptr) return host::HostError::kNoDriverState;
  return state->restore(call.table);
}

host::HostError handle_free_state(tables::Call& call) {
  // Deleting nullptr does nothing, so freeing an unknown or already freed word succeeds quietly.
  delete SavedFileState::from_word(call.word(0));
  return host::HostError::kNone;
}

constexpr tables::HandlerEntry kHandlers[] = {
    {host::Op::kSaveState, &handle_save_state},
    {host::Op::kRestoreState, &handle_restore_state},
    {host::Op::kFreeState, &handle_free_state},
};

}  // namespace

// The span points at a constexpr array of static storage, so it stays valid for the whole run.
std::span<const tables::HandlerEntry> state_handlers() { return kHandlers; }

}  // namespace vlr::entry

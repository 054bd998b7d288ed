/*
 * Restores a stored position before a read, and stores the position reached after one. The
 * restoring side runs the program's own statements, which re-enter the entry, and passes position
 * texts over the host's string stack; a per-thread marker stops it from starting again for the
 * same file. The storing side calls the position handler directly and keeps its text in a buffer
 * the table owns. Both work in the order of the current key, or in file order when there is none.
 */
#include "entry/positions.h"

#include <cstring>
#include <string>

#include "entry/dispatch.h"
#include "entry/trap.h"
#include "host/alloc.h"
#include "host/errorstate.h"
#include "host/programhook.h"
#include "host/strings.h"

namespace vlr::entry {
namespace {

HostKCB* current_host_key(const host::OpenTable* table) {
  return table->current_key == nullptr ? nullptr : table->current_key->host_key;
}

void reset_to(const std::string& position, HostFCB* file, HostKCB* key) {
  Hst$PushString(position.data(), static_cast<std::int32_t>(position.size()));
  if (key != nullptr) {
    host::program_hook().run_key_statement(host::Op::kResetKeyToPosition, key, {});
  } else {
    host::program_hook().run_statement(host::Op::kResetFileToPosition, file, {});
  }
}

// The file being resynchronised on this thread. The read the resynchronisation
// runs re-enters the entry while the pending reposition is still stored;
// without this it would resynchronise again, without end.
thread_local const HostFCB* resynchronising = nullptr;

class ResynchronisingScope {
 public:
  explicit ResynchronisingScope(const HostFCB* file) : outer_(resynchronising) { resynchronising = file; }
  // Restores the outer file instead of null, so that a resynchronisation nested for another file
  // leaves the outer one still guarded.
  ~ResynchronisingScope() { resynchronising = outer_; }
  ResynchronisingScope(const ResynchronisingScope&) = delete;
  ResynchronisingScope& operator=(const ResynchronisingScope&) = delete;

 private:
  const HostFCB* outer_;
};

}  // namespace

void resynchronise(tables::Call& call) {
  host::OpenTable* table = call.table;
  if (!host::shape(call.operation).resynchronises) return;
  if (table->pending_reposition == nullptr || resynchronising == call.file) return;
  ResynchronisingScope scope(call.file);
  // A copy, because the statements below re-enter the entry while this text is still needed, both
  // for the comparison and for going back.
  const std::string kept(table->pending_reposition,
                         static_cast<std::size_t>(table->pending_reposition_length));
  HostKCB* key = current_host_key(table);
  reset_to(kept, call.file, key);
  if (call.operation == host::Op::kNext) {
    host::program_hook().run_statement(host::Op::kNext, call.file, {});
  } else {
    host::program_hook().run_statement(host::Op::kPrevious, call.file, {});
  }
  // The trial read failed, so the position is set back to where it started.
  if (_Hst$ErrCodeVal() != 0) {
    reset_to(kept, call.file, key);
    return;
  }
  if (key != nullptr) {
    host::program_hook().run_key_statement(host::Op::kPositionInKey, key, {});
  } else {
    host::program_hook().run_statement(host::Op::kPosition, call.file, {});
  }
  const std::string reached = host::pop_text();
  // The trial read moved the position. If it landed on another record than the kept one, the
  // position is reset there.
  if (reached != kept) reset_to(reached, call.file, key);
}

void keep_order_position(tables::Call& call) {
  host::OpenTable* table = call.table;
  tables::Call position;
  position.file = call.file;
  position.table = table;
  position.key = table->current_key;
  position.host_key = current_host_key(table);
  position.operation = position.key != nullptr ? host::Op::kPositionInKey : host::Op::kPosition;
  host::HostError error = run_trapped(position, [&] { return find_handler(position.operation)(position); });
  // The handler may have failed, or the file may no longer have this table; then the table's text
  // is left alone.
  if (error != host::HostError::kNone || call.file->open_table != table) return;
  if (char* kept = kept_position(table->order_position, table->order_position_length, position.text)) {
    table->order_position = kept;
    table->order_position_length = static_cast<std::int32_t>(position.text.size());
  }
}

char* kept_position(char* kept, std::int32_t kept_length, std::string_view position) {
  char* buffer = kept;
  // The stored length leaves out the terminator, hence the extra byte. The old buffer is released
  // only after the new one exists.
  if (kept == nullptr || static_cast<std::size_t>(kept_length) != position.size()) {
    buffer = static_cast<char*>(host::allocate(position.size() + 1));
    if (buffer == nullptr) return nullptr;
    host::release(kept);
  }
  std::memcpy(buffer, position.data(), position.size());
  buffer[position.size()] = '\0';
  return buffer;
}

}  // namespace vlr::entry

/*
 * Answers the operations that need only the driver state and the host's blocks, not the records.
 * Each handler leaves its answer in the call's value or text and returns an error code. Several
 * accept a call without a table, since a file may have no driver state yet. Close and detach share
 * close_table, which informs the host only once the table has closed.
 */
#include "entry/entry_handlers.h"

#include <string>

#include "entry/attach.h"
#include "entry/driver.h"
#include "host/bracket.h"
#include "tables/driverstrings.h"
#include "tables/table_handlers.h"

namespace vlr::entry {

void tell_host_closed(tables::Call& call) {
  Hst$ThreadedFileClose(call.file);
  Hst$activate_drv(call.file, 0, 1, 1, 1, 1, 1);
}

namespace {

host::HostError close_table(tables::Call& call) {
  host::HostError error = tables::close_for_entry(call.table);
  // A failed close leaves the host's view of the file as it was, so the host is not told of a
  // close that did not happen.
  if (error == host::HostError::kNone) tell_host_closed(call);
  return error;
}

// A successful close also ends the report of a corruption caught earlier.
host::HostError handle_close(tables::Call& call) {
  call.value = 0;
  // With no driver state there is nothing to close, and the close succeeds with value 0.
  if (call.table == nullptr) return host::HostError::kNone;
  host::HostError error = close_table(call);
  if (error == host::HostError::kNone) call.table->pending_corruption = 0;
  return error;
}

host::HostError handle_name(tables::Call& call) {
  // An open table answers the name kept in its own state. Otherwise the name comes from the
  // declaration, whose text is cut to the bounds that text_start and text_length give.
  if (call.table != nullptr && (call.table->state_word & host::kStateOpen) != 0) {
    call.text = call.table->file_name == nullptr ? "" : call.table->file_name;
    return host::HostError::kNone;
  }
  const char* name = call.file->name;
  std::int32_t length = call.file->name_length;
  if (name == nullptr) {
    call.text.clear();
  } else {
    call.text.assign(host::text_start(name, length),
                     static_cast<std::size_t>(host::text_length(name, length)));
  }
  return host::HostError::kNone;
}

host::HostError handle_no_op(tables::Call&) { return host::HostError::kNone; }

// "REGISTER" answers the registration record; every other text is a
// driver string of the file's.
host::HostError handle_send(tables::Call& call) {
  if (call.string(0) != kRegister) {
    // Without driver state a driver string has nothing to act on: the call succeeds and leaves the
    // text untouched.
    if (call.table == nullptr) return host::HostError::kNone;
    return tables::answer_driver_string(*call.table, call.string(0), call.text);
  }
  call.value = reinterpret_cast<std::intptr_t>(&VLR_DrvReg);
  // The address goes out twice, as the value and as decimal text. The unsigned cast keeps a minus
  // sign out of the text.
  call.text = std::to_string(static_cast<std::uintptr_t>(call.value));
  // A file that is not open gives its driver state back: the host asked only
  // for the registration.
  if (call.table != nullptr && (call.table->state_word & host::kStateOpen) == 0) {
    detach(call.file);
    // Cleared so that later steps of this call do not use the state just detached.
    call.table = nullptr;
  }
  return host::HostError::kNone;
}

host::HostError handle_current_key_number(tables::Call& call) {
  call.value = 0;
  if (call.table != nullptr && call.table->current_key != nullptr) {
    // Positions count from 0 and answers from 1, which leaves 0 to mean that no key is current.
    // The second key, at position 1, answers 2.
    call.value = call.table->current_key->position + 1;
  }
  return host::HostError::kNone;
}

host::HostError handle_entry_address(tables::Call& call) {
  call.value = reinterpret_cast<std::intptr_t>(&VELLANOR);
  return host::HostError::kNone;
}

// The driver state itself is destroyed when the frame ends the call.
host::HostError handle_detach(tables::Call& call) {
  // With no table to close, the host is only told to deactivate the driver; otherwise detach
  // closes the table just as close does.
  if (call.table == nullptr) {
    Hst$deactivate_drv(call.file);
    return host::HostError::kNone;
  }
  return close_table(call);
}

constexpr tables::HandlerEntry kHandlers[] = {
    {host::Op::kClose, &handle_close},
    {host::Op::kName, &handle_name},
    {host::Op::kNoOp, &handle_no_op},
    {host::Op::kSend, &handle_send},
    {host::Op::kCurrentKeyNumber, &handle_current_key_number},
    {host::Op::kEntryAddress, &handle_entry_address},
    {host::Op::kDetach, &handle_detach},
};

}  // namespace

std::span<const tables::HandlerEntry> entry_handlers() { return kHandlers; }

}  // namespace vlr::entry

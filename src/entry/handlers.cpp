#include "entry/handlers.h"

#include <string>

#include "entry/attach.h"
#include "entry/dispatch.h"
#include "entry/driver.h"
#include "entry/hooks.h"
#include "host/bracket.h"

namespace vlr {
namespace {

// Closing leaves the host told that the driver serves the file with no access.
int close_table(Call& call) {
  int error = hooks().close_table(call.table);
  if (error == 0) {
    Hst$ThreadedFileClose(call.file);
    Hst$activate_drv(call.file, 0, 1, 1, 1, 1, 1);
  }
  return error;
}

}  // namespace

// A successful close also ends the report of a corruption caught earlier.
int handle_close(Call& call) {
  call.value = 0;
  if (call.table == nullptr) return 0;
  int error = close_table(call);
  if (error == 0) call.table->pending_corruption = 0;
  return error;
}

int handle_name(Call& call) {
  if (call.table != nullptr && (call.table->state_word & kStateOpen) != 0) {
    call.text = call.table->file_name == nullptr ? "" : call.table->file_name;
    return 0;
  }
  const char* name = call.file->name;
  std::int32_t length = call.file->name_length;
  if (name == nullptr) {
    call.text.clear();
  } else {
    call.text.assign(host::text_start(name, length),
                     static_cast<std::size_t>(host::text_length(name, length)));
  }
  return 0;
}

int handle_no_op(Call& call) { return call.remote ? kNotSupported : 0; }

int handle_send(Call& call) {
  if (call.string(0) != "REGISTER") return hooks().driver_string(call);
  call.value = reinterpret_cast<std::intptr_t>(&VLR_DrvReg);
  call.text = std::to_string(static_cast<std::uintptr_t>(call.value));
  // A file that is not open gives its driver state back: the host asked only
  // for the registration.
  if (call.table != nullptr && (call.table->state_word & kStateOpen) == 0) {
    detach(call.file);
    call.table = nullptr;
  }
  return 0;
}

int handle_current_key_number(Call& call) {
  call.value = 0;
  if (call.table != nullptr && call.table->current_key != nullptr) {
    call.value = call.table->current_key->position + 1;
  }
  return 0;
}

int handle_entry_address(Call& call) {
  call.value = reinterpret_cast<std::intptr_t>(&VELLANOR);
  return 0;
}

// The driver state itself is destroyed when the frame ends the call.
int handle_detach(Call& call) {
  if (call.table == nullptr) {
    Hst$deactivate_drv(call.file);
    return 0;
  }
  return close_table(call);
}

}  // namespace vlr

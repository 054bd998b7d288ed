// The frame of every call: argument intake, attaching the driver state, the
// host's state check, the error trap around the operation and the end of the
// operation, and handing the result and the error back to the host.
#include <cstdio>
#include <string>

#include "entry/attach.h"
#include "entry/dispatch.h"
#include "entry/driver.h"
#include "entry/hooks.h"
#include "entry/positions.h"
#include "entry/trap.h"
#include "host/alloc.h"
#include "host/bracket.h"
#include "host/errors.h"
#include "host/runtime.h"
#include "host/strings.h"
#include "pagefile/corruption.h"

namespace vlr {
namespace {

constexpr int kTouchNothing = 74;
constexpr int kClose = 7;
constexpr int kName = 23;
constexpr int kNext = 24;
constexpr int kPrevious = 31;
constexpr int kAtStart = 2;
constexpr int kAtEnd = 14;
constexpr int kDetach = 104;
constexpr int kMismatch = 47;
constexpr int kCorruption = 90;
constexpr int kAlreadyReported = -1;

// The string arguments of a call, popped at intake and freed when it ends.
class StringArguments {
 public:
  StringArguments(Call& call, int operation) : call_(call) {
    call_.string_count = string_argument_count(operation);
    for (int i = 0; i < call_.string_count; ++i) call_.strings[i] = Hst$PopTemp();
  }
  ~StringArguments() { release(); }
  StringArguments(const StringArguments&) = delete;
  StringArguments& operator=(const StringArguments&) = delete;

  void release() {
    for (int i = 0; i < call_.string_count; ++i) {
      Hst$freestr(call_.strings[i].address);
      call_.strings[i] = HostText{nullptr, 0};
    }
    call_.string_count = 0;
  }

 private:
  Call& call_;
};

bool refreshes_names(int operation) {
  switch (operation) {
    case 3: case 9: case 10: case 13: case 23: case 25: case 26: case 37: case 38: case 48:
    case 52: case 60: case 72:
      return true;
    default:
      return false;
  }
}

// A text copy of the driver state follows the declaration unless a property
// replaced it or the declaration's text is empty.
char* refreshed(char* copy, const char* address, std::int32_t length, bool kept) {
  if (kept || address == nullptr || host::text_length(address, length) == 0) return copy;
  char* fresh = _drv_MakeCSTRING(address, length);
  if (fresh == nullptr) return copy;
  host::release(copy);
  return fresh;
}

void refresh_names(Call& call) {
  OpenTable* table = call.table;
  if (!refreshes_names(call.operation) || (table->state_word & kStateOpen) != 0) return;
  HostFCB* file = call.file;
  table->file_name = refreshed(table->file_name, file->name, file->name_length,
                               (table->keep_bits & kKeepName) != 0);
  table->owner = refreshed(table->owner, file->owner, file->owner_length,
                           (table->keep_bits & kKeepOwner) != 0);
  table->driver_options = refreshed(table->driver_options, file->driver_options,
                                    file->driver_options_length,
                                    (table->keep_bits & kKeepOptions) != 0);
}

void report_pending_corruption(int number) {
  Hst$setfileerror(std::to_string(number).c_str(), file_corruption_message().c_str());
}

// Arms the trap for the file; a corruption caught earlier ends every
// operation but close and name with 90 until the table is closed.
int arm_trap(Call& call) {
  OpenTable* table = call.table;
  FileErrorReporter& reporter = thread_file_error_reporter();
  reporter.set_current_name(table->file_name != nullptr ? table->file_name : table->second_name);
  install_corruption_reporter(&reporter);
  if (table->pending_corruption == 0) return 0;
  if (call.operation == kClose) {
    table->state_word |= kStateOpen;
    return 0;
  }
  if (call.operation == kName) return 0;
  report_pending_corruption(table->pending_corruption);
  return kCorruption;
}

// Steps up to the operation itself: answers the error that ends the call early.
struct Clock {
  bool timed = false;
  long start = 0;
};

int begin(Call& call, std::intptr_t* args, Clock& clock) {
  HostFCB* file = call.file;
  if ((file->run_time_bits & kRunTimeRemote) != 0) {
    if (int error = hooks().find_remote(call); error != 0) return error;
    call.remote = true;
  }
  if (file->open_table == nullptr && call.operation != kDetach && call.operation != kClose) {
    int error = attach(file, &VLR_DrvReg);
    if (error != 0) {
      if (file->open_table != nullptr) detach(file);
      return error;
    }
    call.attached = file->open_table != nullptr;
    if (call.attached) hooks().read_trace_profile(file->open_table);
  }
  call.table = file->open_table;
  if (call.table != nullptr && call.table->tracing != 0) clock = Clock{true, host::clock_ticks()};
  if (is_key_operation(call.operation)) {
    call.host_key = args == nullptr ? nullptr : reinterpret_cast<HostKCB*>(args[0]);
    call.key = call.host_key == nullptr ? nullptr : call.host_key->drv_kcb;
    call.words = args == nullptr ? nullptr : args + 1;
  } else {
    call.words = args;
  }
  if (call.table == nullptr) return 0;
  resynchronise(call);
  call.table = file->open_table;
  if (call.table == nullptr) return 0;
  if (!call.remote) {
    if (int error = arm_trap(call); error != 0) return error;
  }
  const std::string_view text = call.string(0);
  if (int error = _drv_check_state(call.table, call.key, call.operation,
                                   call.string_count > 0 ? text.data() : nullptr,
                                   static_cast<std::int32_t>(text.size()));
      error != 0) {
    return error;
  }
  refresh_names(call);
  return 0;
}

void trace(Call& call, int error, const Clock& clock) {
  OpenTable* table = call.table;
  if (table == nullptr || table->tracing == 0) return;
  if ((call.file->run_time_bits & kRunTimeNoTrace) != 0) return;
  long now = host::clock_ticks();
  _drv_TraceOp(table, call.key, "VELLANOR", call.operation, error, now - (clock.timed ? clock.start : now));
}

void keep_after_call(Call& call, int error) {
  OpenTable* table = call.table;
  table->operation_error = error == kAlreadyReported ? 0 : error;
  if (error == 0 && (table->host_flags & kHostFlagClearError) != 0) Hst$clearerror();
  if (error == kMismatch) table->mismatch = 1;
  if ((table->host_flags & kHostFlagKeepLast) != 0) {
    table->last_operation = call.operation;
    table->last_error = error;
    if (call.operation == kNext || call.operation == kPrevious) keep_order_position(call);
  }
  if ((table->host_flags & kHostFlagKeepOperation) != 0) table->last_read_operation = call.operation;
  if ((table->host_flags & kHostFlagDropReposition) != 0) {
    host::release(table->pending_reposition);
    table->pending_reposition = nullptr;
    table->pending_reposition_length = 0;
  }
  if (call.operation == kDetach) {
    detach(call.file);
    call.table = nullptr;
  }
}

}  // namespace
}  // namespace vlr

extern "C" std::intptr_t VELLANOR(std::int32_t operation, HostFCB* file, std::intptr_t* args) {
  using namespace vlr;
  if (operation == kTouchNothing) return 0;
  Hst$ThreadedFileOpen(file);
  ErrorTrap trap;
  Call call;
  call.operation = operation;
  call.file = file;
  if (file->open_table != nullptr && file->open_table->mismatch != 0 && operation != kDetach) {
    // A declaration that did not match is dropped; this call attaches afresh.
    std::intptr_t zero[1] = {0};
    VELLANOR(kDetach, file, zero);
  }
  StringArguments strings(call, operation);
  Clock clock;
  int error = begin(call, args, clock);
  if (error == 0) {
    error = run_trapped(call, [&] { return find_handler(operation)(call); });
  }
  call.table = file->open_table;
  trace(call, error, clock);
  if (call.table != nullptr && (file->run_time_bits & kRunTimeRemote) == 0) {
    OpenTable* table = call.table;
    int end_error = run_trapped(call, [&] { return hooks().end_operation(table); });
    if (error == 0) error = end_error;
    call.table = file->open_table;
  }
  trap.restore();
  strings.release();
  if (call.table != nullptr) {
    _drv_update_state(call.table, call.key, operation, error, call.attached ? 1 : 0);
  }
  if (gives_text_result(operation)) {
    if (file->open_table != nullptr) {
      Hst$PushString(call.text.data(), static_cast<std::int32_t>(call.text.size()));
    } else {
      Hst$PushString("", 0);
    }
  }
  if (call.table != nullptr) keep_after_call(call, error);
  if (error == 0) return call.value;
  if (error != kAlreadyReported) {
    Hst$seterror(error);
    Hst$SetErrorFile(file);
  }
  if (operation == kAtStart || operation == kAtEnd) return 1;
  return call.value;
}

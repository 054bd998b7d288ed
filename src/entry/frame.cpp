// The frame of every call: argument intake, attaching the driver state, the
// host's state check, the error trap around the operation and the end of the
// operation, and handing the result and the error back to the host.
#include <cstdio>
#include <string>

#include "entry/attach.h"
#include "entry/dispatch.h"
#include "entry/driver.h"
#include "entry/positions.h"
#include "entry/remotefiles.h"
#include "props/properties.h"
#include "entry/trace.h"
#include "entry/trap.h"
#include "host/alloc.h"
#include "host/bracket.h"
#include "host/errorstate.h"
#include "host/secret.h"
#include "host/strings.h"
#include "pagefile/corruption.h"
#include "tables/endoperation.h"
#include "tables/opentable.h"

namespace vlr::entry {
namespace {


// The string arguments of a call, popped at intake and freed when it ends.
class StringArguments {
 public:
  StringArguments(tables::Call& call, host::Op operation) : call_(call) {
    call_.string_count = host::shape(operation).strings;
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
  tables::Call& call_;
};

// A text copy of the driver state follows the declaration unless a property
// replaced it or the declaration's text is empty.
char* refreshed(char* copy, const char* address, std::int32_t length, bool kept) {
  if (kept || address == nullptr || host::text_length(address, length) == 0) return copy;
  char* fresh = _drv_MakeCSTRING(address, length);
  if (fresh == nullptr) return copy;
  host::release_wiped(copy);  // it may be the owner password
  return fresh;
}

void refresh_names(tables::Call& call) {
  host::OpenTable* table = call.table;
  if (!host::shape(call.operation).refreshes_names || (table->state_word & host::kStateOpen) != 0) return;
  HostFCB* file = call.file;
  table->file_name = refreshed(table->file_name, file->name, file->name_length,
                               (table->keep_bits & host::kKeepName) != 0);
  table->owner = refreshed(table->owner, file->owner, file->owner_length,
                           (table->keep_bits & host::kKeepOwner) != 0);
  table->driver_options = refreshed(table->driver_options, file->driver_options,
                                    file->driver_options_length,
                                    (table->keep_bits & host::kKeepOptions) != 0);
}

void report_pending_corruption(int number) {
  Hst$setfileerror(std::to_string(number).c_str(), pagefile::file_corruption_message().c_str());
}

// Arms the trap for the file; a corruption caught earlier ends every
// operation but close and name with 90 until the table is closed.
host::HostError arm_trap(tables::Call& call) {
  host::OpenTable* table = call.table;
  pagefile::FileErrorReporter& reporter = pagefile::thread_file_error_reporter();
  reporter.set_current_name(table->file_name != nullptr ? table->file_name : table->second_name);
  pagefile::install_corruption_reporter(&reporter);
  if (table->pending_corruption == 0) return host::HostError::kNone;
  if (call.operation == host::Op::kClose) {
    table->state_word |= host::kStateOpen;
    return host::HostError::kNone;
  }
  if (call.operation == host::Op::kName) return host::HostError::kNone;
  report_pending_corruption(table->pending_corruption);
  return host::HostError::kFileError;
}

// A file whose service went away can still be detached and switched back.
bool outlives_its_service(const tables::Call& call) {
  if (call.operation == host::Op::kDetach) return true;
  return call.operation == host::Op::kSetProperty && props::property_number(call.string(1)) == kRemoteServiceProperty &&
         call.string(0).empty();
}

// Steps up to the operation itself: answers the error that ends the call
// early. A switched file's remote file is found first (remote).
host::HostError begin(tables::Call& call, std::intptr_t* args, OperationClock& clock, host::RemoteFile*& remote) {
  HostFCB* file = call.file;
  if ((file->run_time_bits & kRunTimeRemote) != 0) {
    const RemoteLookup found = lookup_remote(file);
    if (found.error == host::HostError::kNone) {
      call.remote = true;
      remote = found.file;
    } else if (!outlives_its_service(call)) {
      return found.error;
    }
  }
  if (file->open_table == nullptr && call.operation != host::Op::kDetach && call.operation != host::Op::kClose) {
    host::HostError error = attach(file, &VLR_DrvReg);
    if (error != host::HostError::kNone) {
      if (file->open_table != nullptr) detach(file);
      return error;
    }
    call.attached = file->open_table != nullptr;
    if (call.attached) read_trace_profile(*file->open_table);
  }
  call.table = file->open_table;
  clock.start(call.table);
  if (host::shape(call.operation).key) {
    call.host_key = args == nullptr ? nullptr : reinterpret_cast<HostKCB*>(args[0]);
    call.key = call.host_key == nullptr ? nullptr : call.host_key->drv_kcb;
    call.words = args == nullptr ? nullptr : args + 1;
  } else {
    call.words = args;
  }
  if (call.table == nullptr) return host::HostError::kNone;
  resynchronise(call);
  call.table = file->open_table;
  if (call.table == nullptr) return host::HostError::kNone;
  if (!call.remote) {
    if (host::HostError error = arm_trap(call); error != host::HostError::kNone) return error;
  }
  const std::string_view text = call.string(0);
  if (int error = _drv_check_state(call.table, call.key, host::code(call.operation),
                                   call.string_count > 0 ? text.data() : nullptr,
                                   static_cast<std::int32_t>(text.size()));
      error != 0) {
    return host::to_host_error(error);
  }
  refresh_names(call);
  return host::HostError::kNone;
}

// The operations whose order a saved state replays: those that set an
// order, and those that read in it.
bool sets_or_reads_order(host::Op operation) {
  switch (operation) {
    case host::Op::kSetFile: case host::Op::kSetFileByKey: case host::Op::kSetFileAt: case host::Op::kSetKey:
    case host::Op::kSetKeyAtValue: case host::Op::kSetKeyAtNumber: case host::Op::kSetKeyAtEntry:
    case host::Op::kResetFileToPosition: case host::Op::kResetKeyToPosition: case host::Op::kNext: case host::Op::kPrevious:
    case host::Op::kSkip:
      return true;
    default:
      return false;
  }
}

// The operations whose record a saved state reads again.
bool reads_a_record(host::Op operation) {
  switch (operation) {
    case host::Op::kGetByKey: case host::Op::kGetByNumber: case host::Op::kGetByKeyNumber: case host::Op::kNext:
    case host::Op::kPrevious: case host::Op::kSkip: case host::Op::kGetFileAtPosition: case host::Op::kGetKeyAtPosition:
      return true;
    default:
      return false;
  }
}

bool opens_or_closes(host::Op operation) {
  return operation == host::Op::kOpen || operation == host::Op::kOpenAlternate || operation == host::Op::kClose;
}

// What the host asked to be kept (host flag bits 2 and 4): the last
// operation that set an order or read in it, with the position reached by
// next and previous, the error of every operation, and the operation that
// read the current record (0 while there is none). An open or a close
// starts without an order.
void keep_last_operation(tables::Call& call, host::HostError error) {
  host::OpenTable* table = call.table;
  const std::int32_t code = host::code(call.operation);
  if ((table->host_flags & host::kHostFlagKeepLast) != 0) {
    if (sets_or_reads_order(call.operation)) table->last_operation = code;
    if (opens_or_closes(call.operation) && error == host::HostError::kNone) table->last_operation = 0;
    table->last_error = host::to_int(error);
    if (call.operation == host::Op::kNext || call.operation == host::Op::kPrevious) keep_order_position(call);
  }
  if ((table->host_flags & host::kHostFlagKeepOperation) != 0) {
    tables::Table* open = tables::Table::of(table);
    if (open == nullptr || open->access().current == 0) {
      table->last_read_operation = 0;
    } else if (reads_a_record(call.operation) && error == host::HostError::kNone) {
      table->last_read_operation = code;
    }
  }
}

void keep_after_call(tables::Call& call, host::HostError error) {
  host::OpenTable* table = call.table;
  table->operation_error = error == host::HostError::kAlreadySet ? 0 : host::to_int(error);
  if (error == host::HostError::kNone && (table->host_flags & host::kHostFlagClearError) != 0) Hst$clearerror();
  if (error == host::HostError::kMismatch) table->mismatch = 1;
  keep_last_operation(call, error);
  if ((table->host_flags & host::kHostFlagDropReposition) != 0) {
    host::release(table->pending_reposition);
    table->pending_reposition = nullptr;
    table->pending_reposition_length = 0;
  }
  if (call.operation == host::Op::kDetach) {
    detach(call.file);
    call.table = nullptr;
  }
}

}  // namespace
}  // namespace vlr::entry

extern "C" std::intptr_t VELLANOR(std::int32_t code, HostFCB* file, std::intptr_t* args) {
  using namespace vlr::entry;
  const auto operation = static_cast<host::Op>(code);
  if (operation == host::Op::kTouchNothing) return 0;
  Hst$ThreadedFileOpen(file);
  ErrorTrap trap;
  vlr::tables::Call call;
  call.operation = operation;
  call.file = file;
  if (file->open_table != nullptr && file->open_table->mismatch != 0 && operation != host::Op::kDetach) {
    // A declaration that did not match is dropped; this call attaches afresh.
    std::intptr_t zero[1] = {0};
    VELLANOR(host::code(host::Op::kDetach), file, zero);
  }
  StringArguments strings(call, operation);
  OperationClock clock;
  host::RemoteFile* remote = nullptr;
  host::HostError error = begin(call, args, clock, remote);
  if (error == host::HostError::kNone) {
    error = run_trapped(call, [&] { return dispatch_call(call, remote); });
  }
  call.table = file->open_table;
  report_operation(call, error, clock);
  if (call.table != nullptr && (file->run_time_bits & kRunTimeRemote) == 0) {
    host::OpenTable* table = call.table;
    host::HostError end_error = run_trapped(call, [&] { return vlr::tables::end_operation(table); });
    if (error == host::HostError::kNone) error = end_error;
    call.table = file->open_table;
  }
  trap.restore();
  strings.release();
  if (call.table != nullptr) {
    _drv_update_state(call.table, call.key, code, host::to_int(error), call.attached ? 1 : 0);
  }
  if (host::shape(operation).text_result) {
    if (file->open_table != nullptr) {
      Hst$PushString(call.text.data(), static_cast<std::int32_t>(call.text.size()));
    } else {
      Hst$PushString("", 0);
    }
  }
  if (call.table != nullptr) keep_after_call(call, error);
  if (error == host::HostError::kNone) return call.value;
  if (error != host::HostError::kAlreadySet) {
    Hst$seterror(host::to_int(error));
    Hst$SetErrorFile(file);
  }
  if (operation == host::Op::kAtStart || operation == host::Op::kAtEnd) return 1;
  return call.value;
}

// The host's tracing service: one line in the file's trace file for every
// operation the driver reports. The trace file is opened (created when
// missing) at the first report and its handle kept in the Drv_FCB, where
// the driver closes it when the file gets another trace file or goes. A
// trace file that cannot be opened or written costs the operation nothing:
// the line is lost, the operation's result stays as it was.
#include <cstdio>
#include <string>

#include "host/bracket.h"
#include "host/hosterror.h"
#include "host/operations.h"
#include "host/osfiles.h"
#include "host/traceline.h"
#include "platform/win32.h"

namespace host {
namespace {

constexpr int kLevelFlags = 1;   // the state word and host flags
constexpr int kLevelThread = 2;  // and the thread
constexpr char kLineEnd[] = "\r\n";

std::string local_time() {
  platform::SYSTEMTIME now{};
  platform::GetLocalTime(&now);
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", unsigned{now.wYear},
                unsigned{now.wMonth}, unsigned{now.wDay}, unsigned{now.wHour}, unsigned{now.wMinute},
                unsigned{now.wSecond}, unsigned{now.wMilliseconds});
  return text;
}

const char* file_name_of(const Drv_FCB& table) {
  if (table.file_name != nullptr) return table.file_name;
  return table.second_name != nullptr ? table.second_name : "";
}

TraceLine line_for(const Drv_FCB& table, const Drv_KCB* key, const char* who, int operation,
                   int error, long ticks) {
  TraceLine line;
  line.time = local_time();
  line.who = who == nullptr ? "" : who;
  line.process = platform::GetCurrentProcessId();
  line.file = file_name_of(table);
  const char* name = operation_name(static_cast<Op>(operation));
  line.operation = name == nullptr ? "unknown" : name;
  line.code = operation;
  line.key = key != nullptr && key->name != nullptr ? key->name : "";
  line.error = error;
  const char* meaning = host_error_meaning(error);
  line.meaning = meaning == nullptr ? "" : meaning;
  line.ticks = ticks;
  if (table.trace_level >= kLevelFlags) {
    line.state_word = std::uint32_t{table.state_word};  // copies: packed fields bind no reference
    line.host_flags = std::uint32_t{table.host_flags};
  }
  if (table.trace_level >= kLevelThread) line.thread = platform::GetCurrentThreadId();
  return line;
}

// The file's trace file, opened now when it is not yet; 0 when it cannot be.
OsHandle trace_file_of(Drv_FCB& table) {
  if (table.trace_file != 0) return table.trace_file;
  const char* name = table.trace_file_name;
  if (name == nullptr || name[0] == '\0') return 0;
  OsHandle handle = 0;
  if (__OsOpenFile(name, kOsReadWrite | kOsShareDenyNone, &handle) != 0 &&
      __OsCreateFile(name, 0, &handle) != 0) {
    return 0;
  }
  table.trace_file = handle;
  return handle;
}

}  // namespace
}  // namespace host

void _drv_TraceOp(Drv_FCB* table, Drv_KCB* key, const char* who, int operation, int error, long ticks) {
  host::note_service_call({"_drv_TraceOp", table == nullptr ? nullptr : table->file, operation,
                           error, static_cast<int>(ticks)});
  if (table == nullptr) return;
  const OsHandle file = host::trace_file_of(*table);
  if (file == 0) return;
  std::string text = host::format_trace_line(host::line_for(*table, key, who, operation, error, ticks));
  text += host::kLineEnd;
  (void)host::append_to_file(file, text.data(), static_cast<std::uint32_t>(text.size()));
}

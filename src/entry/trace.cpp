#include "entry/trace.h"

#include <cstring>

#include "host/alloc.h"
#include "host/bracket.h"
#include "host/driveroptions.h"
#include "host/runtime.h"
#include "platform/win32.h"

namespace vlr::entry {
namespace {

constexpr std::uint8_t kOptionNeedsAllowDetails = 0x01;
// The size _drv_NextDrvStr is told the option buffer has.
constexpr std::int32_t kOptionBufferSize = 50;

// Settings are bytes, so larger profile numbers wrap: 256 becomes 0 and 258 becomes 2.
std::uint8_t low_byte(unsigned value) { return static_cast<std::uint8_t>(value & 0xFF); }

std::uint8_t profile_byte(const char* key) {
  return low_byte(platform::GetProfileIntA(kTraceSection, key, 0));
}

bool same_ignoring_case(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (Hst$isftoupper(static_cast<unsigned char>(*a)) != Hst$isftoupper(static_cast<unsigned char>(*b))) {
      return false;
    }
  }
  // True only when both texts ended together, so a mere prefix doesn't match.
  return *a == *b;
}

// Whether the file's driver options hold ALLOWDETAILS, as the host's
// scanner gives them one by one.
bool allows_details(host::OpenTable& table) {
  char option[kOptionBufferSize + 1] = {};
  std::int32_t length = kOptionBufferSize;
  bool allowed = false;
  for (;;) {
    _drv_NextDrvStr(&table, option, &length);
    if (length == 0) return allowed;
    if ((option[0] == 'A' || option[0] == 'a') && same_ignoring_case(option, kAllowDetailsOption)) {
      allowed = true;
    }
  }
}

}  // namespace

void read_trace_profile(host::OpenTable& table) {
  table.tracing = profile_byte(kTraceSwitchKey);
  if (table.tracing == 0) return;
  host::release(table.trace_file_name);
  table.trace_file_name = static_cast<char*>(host::allocate_zeroed(kTraceFileNameSize));
  if (table.trace_file_name == nullptr) {
    table.tracing = 0;
    return;
  }
  platform::GetProfileStringA(kTraceSection, kTraceFileKey, kDefaultTraceFile, table.trace_file_name,
                              kTraceFileNameSize);
  if (table.trace_file_name[0] == '\0') {
    std::memcpy(table.trace_file_name, kDefaultTraceFile, std::strlen(kDefaultTraceFile) + 1);
  }
  const bool needs_allowing = (table.option_bits & kOptionNeedsAllowDetails) != 0;
  table.trace_level = !needs_allowing || allows_details(table) ? profile_byte(kTraceDetailsKey) : 0;
}

void OperationClock::start(const host::OpenTable* table) {
  started_ = table != nullptr && table->tracing != 0;
  if (started_) start_ = host::clock_ticks();
}

long OperationClock::elapsed() const {
  const long now = host::clock_ticks();
  // A clock that wasn't started gives now - now, which is 0.
  return now - (started_ ? start_ : now);
}

void report_operation(const tables::Call& call, host::HostError error, const OperationClock& clock) {
  host::OpenTable* table = call.table;
  if (table == nullptr || table->tracing == 0) return;
  if ((call.file->run_time_bits & kRunTimeNoTrace) != 0) return;
  _drv_TraceOp(table, call.key, "VELLANOR", host::code(call.operation), host::to_int(error), clock.elapsed());
}

}  // namespace vlr::entry

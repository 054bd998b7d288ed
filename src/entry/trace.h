// Tracing of a file's operations. Whether a file is traced, where to and in
// what detail is read from the profile section "HSVELLANOR" when its driver
// state is attached; properties change it later. Each traced operation is
// timed from before its own steps to its end (the end-of-operation commit
// is not counted) and reported to the host's tracing service.
#pragma once

#include "host/driverblocks.h"
#include "tables/call.h"

namespace vlr::entry {

// Keys and defaults of the profile section.
constexpr const char* kTraceSection = "HSVELLANOR";
constexpr const char* kTraceSwitchKey = "Profile";
constexpr const char* kTraceFileKey = "TraceFile";
constexpr const char* kTraceDetailsKey = "Details";
constexpr const char* kDefaultTraceFile = "VELLANOR.LOG";
constexpr std::size_t kTraceFileNameSize = 261;
// A file whose option bit 0 is set reads "Details" only with this driver
// option, in any case.
constexpr const char* kAllowDetailsOption = "ALLOWDETAILS";

// Reads the profile into the file's trace settings. Without memory for the
// trace file name the file is not traced.
void read_trace_profile(host::OpenTable& table);

// The host clock when the operation began, taken only while tracing is on.
class OperationClock {
 public:
  void start(const host::OpenTable* table);
  // Ticks since start; an operation that switched tracing on counts from now.
  long elapsed() const;

 private:
  bool started_ = false;
  long start_ = 0;
};

// Reports the call's operation when the file is traced and the host did not
// ask to leave it out.
void report_operation(const tables::Call& call, host::HostError error, const OperationClock& clock);

}  // namespace vlr::entry

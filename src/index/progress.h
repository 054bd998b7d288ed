// A key build's progress reports in event-driven mode. While the pass reads
// the data records, a down-counter falls by one per record; whenever it
// AND a mask made from the table's progress granularity is 0, the
// percentage done goes into the OpenTable and the host's progress event is
// raised. A non-zero answer stops the build. The host may also abandon the
// file while it handles the event (it closes or detaches it); the build
// then unwinds to the entry's trap with kBuildAbandoned, touching nothing
// of the table on the way.
#pragma once

#include <cstdint>

#include "host/driverblocks.h"
#include "tables/opentable.h"

namespace vlr::index {

// The value an abandoned build delivers to the entry's trap.
constexpr int kBuildAbandoned = -1;

// The mask for a granularity g: ((g - 1) * 256 + 127) taken as 16 bits and
// widened with its sign. g = 1 gives 127, a report after every 128th
// record; a granularity whose mask is negative (0, or above 128) never
// reports.
std::int32_t progress_mask(std::uint16_t granularity);

// The percentage done after `processed` of `to_process` records of pass
// `pass` (from 1) of `total`: the passes before it, and this pass's share
// when total is at most 100. A pass's share never runs below its start or
// past its end, however far the count strays from the estimate.
std::uint16_t progress_percentage(int pass, int total, std::uint32_t processed,
                                  std::uint32_t to_process);

class BuildProgress {
 public:
  // Reports only when an event-driven build is running on block.
  BuildProgress(host::OpenTable& block, int pass, int total, std::uint32_t to_process);

  // Whether the record about to be counted is followed by a report.
  bool due();
  // Reports with `processed` records counted before the current one;
  // answers whether the host asked to stop. Throws DataCorruption with
  // kBuildAbandoned when the host abandoned the file during the event.
  bool report(std::uint32_t processed);

 private:
  host::OpenTable& block_;
  const tables::Table* table_;
  HostFCB* host_file_;  // the host's, so it outlives a detach during the event
  bool reporting_;
  std::int32_t mask_;
  std::int32_t counter_ = -1;
  int pass_;
  int total_;
  std::uint32_t to_process_;
};

}  // namespace vlr::index

#include "index/progress.h"

#include <algorithm>
#include <climits>

#include "host/runtime.h"
#include "pagefile/corruption.h"
#include "platform/win32.h"
#include "tables/opentable.h"

namespace vlr::index {
namespace {

constexpr int kPercent = 100;
// A pass's share of the percentage is given only while there are at most
// this many passes.
constexpr int kMostPassesWithShares = 100;
constexpr std::int32_t kGranularityStep = 256;
constexpr std::int32_t kFinestMask = 127;

// 100 × processed / denominator, rounded as MulDiv rounds, for a
// denominator that may not fit an int.
std::int64_t share(std::uint32_t processed, std::uint64_t denominator) {
  if (denominator <= INT_MAX && processed <= INT_MAX) {
    return platform::MulDiv(kPercent, static_cast<int>(processed), static_cast<int>(denominator));
  }
  return (std::uint64_t{kPercent} * processed + denominator / 2) / denominator;
}

}  // namespace

std::int32_t progress_mask(std::uint16_t granularity) {
  const std::int32_t wide = (static_cast<std::int32_t>(granularity) - 1) * kGranularityStep + kFinestMask;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(wide));
}

std::uint16_t progress_percentage(int pass, int total, std::uint32_t processed,
                                  std::uint32_t to_process) {
  // A single key's build counts as pass 1 of 1.
  pass = std::max(pass, 1);
  total = std::max(total, pass);
  const int start = platform::MulDiv(pass - 1, kPercent, total);
  if (processed == 0 || total > kMostPassesWithShares) return static_cast<std::uint16_t>(start);
  const int end = platform::MulDiv(pass, kPercent, total);
  const std::uint64_t denominator = std::uint64_t{to_process} * static_cast<std::uint64_t>(total);
  const std::int64_t done = denominator == 0 ? end : start + share(processed, denominator);
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(done, start, end));
}

BuildProgress::BuildProgress(host::OpenTable& block, int pass, int total, std::uint32_t to_process)
    : block_(block),
      table_(tables::Table::of(&block)),
      host_file_(block.file),
      reporting_((block.state_word & host::kStateBuildRunning) != 0),
      mask_(progress_mask(block.progress_granularity)),
      pass_(pass),
      total_(total),
      to_process_(to_process) {}

bool BuildProgress::due() {
  if (!reporting_) return false;
  --counter_;
  return (counter_ & mask_) == 0;
}

bool BuildProgress::report(std::uint32_t processed) {
  // The host treats the file as open while it handles the event; clearing
  // the bit is how it says it let the file go.
  const bool marked_open = (block_.state_word & host::kStateOpen) == 0;
  if (marked_open) block_.state_word |= host::kStateOpen;
  block_.progress_percentage = progress_percentage(pass_, total_, processed, to_process_);
  const int answer = Wsl$DoEvent(host::kEventBuildProgress, 0);
  // The block itself may be gone: it is looked at only once the host's file
  // still holds it.
  const bool detached = host_file_ != nullptr && host_file_->open_table != &block_;
  if (detached || (block_.state_word & host::kStateOpen) == 0 || tables::Table::of(&block_) != table_) {
    throw pagefile::DataCorruption(kBuildAbandoned);
  }
  if (marked_open) block_.state_word &= ~host::kStateOpen;
  return answer != 0;
}

}  // namespace vlr::index

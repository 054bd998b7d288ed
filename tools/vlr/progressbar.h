// The one progress bar of the tool, on standard error, for work that runs
// over a second: how far it has come, the time left and, when the work
// counts records, how many a second. It is shown only when standard error
// is a terminal, and cleared of its line when the work ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace vlrtool {

class Progress {
 public:
  // total: the amount of work, 0 when it is not known (then nothing is shown).
  explicit Progress(std::uint64_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void step() { update(done_ + 1); }
  void update(std::uint64_t done);
  // With the records done so far, which the bar shows as a rate.
  void update(std::uint64_t done, std::uint64_t records);

 private:
  using Clock = std::chrono::steady_clock;
  void draw(std::optional<std::uint64_t> records);

  std::uint64_t total_;
  std::uint64_t done_ = 0;
  Clock::time_point started_;
  Clock::time_point drawn_at_;
  bool shown_ = false;
  bool terminal_;
};

}  // namespace vlrtool

// A bar on standard error for work that runs over a second, shown only when
// standard error is a terminal.
#pragma once

#include <cstdint>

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

 private:
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  std::uint64_t calls_ = 0;
  long started_;
  bool shown_ = false;
  bool terminal_;
};

}  // namespace vlrtool

/*
 * Draws a text progress bar on standard error, redrawing it in place with a carriage return as
 * update() reports work.
 */
#include "progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace vlrtool {
namespace {

constexpr long kShowAfterMs = 1000;
constexpr int kBarWidth = 40;
constexpr std::uint64_t kDrawEvery = 256;

long now_ms() {
  using namespace std::chrono;
  return static_cast<long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

Progress::Progress(std::uint64_t total) : total_(total), started_(now_ms()), terminal_(isatty(2) != 0) {}

Progress::~Progress() {
  if (shown_) std::fprintf(stderr, "\n");
}

void Progress::update(std::uint64_t done) {
  done_ = done;
  // Draws on every 256th call, or whenever done_ has reached total_, so a bar already on screen
  // ends full.
  if (!terminal_ || total_ == 0 || (++calls_ % kDrawEvery != 0 && done_ < total_)) return;
  if (!shown_ && now_ms() - started_ < kShowAfterMs) return;
  shown_ = true;
  // Capped so that filled stays within kBarWidth; 50 of 200 gives 10 marks and 25%.
  const std::uint64_t part = done_ > total_ ? total_ : done_;
  const int filled = static_cast<int>(part * kBarWidth / total_);
  std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
               std::string(static_cast<std::size_t>(kBarWidth - filled), ' ').c_str(),
               static_cast<int>(part * 100 / total_));
  std::fflush(stderr);
}

}  // namespace vlrtool

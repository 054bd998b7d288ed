/*
 * Draws a one-line progress bar on standard error, rewriting it in place as work advances. Both
 * update overloads store the amount done and go through draw, which decides by the clock whether
 * to print. The destructor ends the line if a bar was printed.
 */
#include "progressbar.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace vlrtool {
namespace {

constexpr auto kShowAfter = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

}  // namespace

// drawn_at_ copies started_, so started_ must stay declared before it.
Progress::Progress(std::uint64_t total)
    : total_(total), started_(Clock::now()), drawn_at_(started_), terminal_(isatty(2) != 0) {}

Progress::~Progress() {
  if (shown_) std::fprintf(stderr, "\n");
}

void Progress::update(std::uint64_t done) {
  done_ = done;
  draw(std::nullopt);
}

void Progress::update(std::uint64_t done, std::uint64_t records) {
  done_ = done;
  draw(records);
}

void Progress::draw(std::optional<std::uint64_t> records) {
  if (!terminal_ || total_ == 0) return;
  const Clock::time_point now = Clock::now();
  // Past this line at least a second has elapsed, so the rate never divides by zero.
  if (now - started_ < kShowAfter || (shown_ && now - drawn_at_ < kRedrawEvery)) return;
  shown_ = true;
  drawn_at_ = now;
  // Capped so that filled stays within kBarWidth and total_ - part cannot wrap.
  const std::uint64_t part = done_ > total_ ? total_ : done_;
  const int percent = static_cast<int>(part * 100 / total_);
  const int filled = static_cast<int>(part * kBarWidth / total_);
  const double elapsed = std::chrono::duration<double>(now - started_).count();
  std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') + "] ";
  char text[64];
  std::snprintf(text, sizeof text, "%3d%%", percent);
  line += text;
  if (records) {
    std::snprintf(text, sizeof text, "  %10.0f records/s", static_cast<double>(*records) / elapsed);
    line += text;
  }
  if (part > 0) {
    // Assumes the average pace holds: 25 of 100 done in 10 s leaves 10 * 75 / 25 = 30 s, shown as
    // 0:30.
    const auto left = static_cast<long>(elapsed * static_cast<double>(total_ - part) / static_cast<double>(part));
    std::snprintf(text, sizeof text, "  %ld:%02ld left ", left / 60, left % 60);
    line += text;
  }
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace vlrtool

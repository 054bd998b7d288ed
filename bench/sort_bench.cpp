// How the external sorter compares with std::sort on the same elements held
// in memory: 20-byte elements, a 16-byte key value and a big-endian record
// number, in random order. The sorter runs in a child process so its peak
// memory can be read apart from the in-memory sort's. Each side runs three
// times and its best time counts, which keeps a busy machine's noise out of
// the ratio.
//
//   sort_bench [--num N]   N elements (default 10,000,000)

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "index/fixedsizeelements.h"
#include "index/sorter.h"

namespace {

constexpr std::uint32_t kKeyBytes = 16;
constexpr std::uint32_t kElementBytes = kKeyBytes + 4;
constexpr double kGoalRatio = 3.0;
constexpr double kGoalPeakMiB = 16.0;
constexpr int kRepetitions = 3;

using Element = std::array<std::uint8_t, kElementBytes>;

// The i-th element of the input: a pseudo-random key and record number i + 1.
class ElementSource {
 public:
  void fill(std::uint32_t index, std::uint8_t* out) {
    for (std::uint32_t half = 0; half < 2; ++half) {
      std::uint64_t word = next_word();
      for (int b = 0; b < 8; ++b) out[half * 8 + b] = static_cast<std::uint8_t>(word >> (56 - 8 * b));
    }
    std::uint32_t record = index + 1;
    for (int b = 0; b < 4; ++b) out[kKeyBytes + b] = static_cast<std::uint8_t>(record >> (24 - 8 * b));
  }

 private:
  std::uint64_t next_word() {  // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t state_ = 20261222;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A field of /proc/self/status in KiB, or -1.
long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  std::size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0 && line[length] == ':') {
      return std::atol(line.c_str() + length + 1);
    }
  }
  return -1;
}

// Starts the peak over from the present resident size, where the kernel
// allows it; answers the baseline the peak is to be measured against.
long reset_peak_kib() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  return status_kib("VmHWM");
}

struct SorterFigures {
  double seconds = 0;
  double merge_seconds = 0;  // from finish() to the last element
  double peak_mib = 0;
  std::uint32_t runs = 0;
  int failed = 0;  // not in order, missing elements or a sort error
};

SorterFigures run_sorter(std::uint32_t count) {
  SorterFigures figures;
  long baseline = reset_peak_kib();
  vlr::index::FixedSizeElements type(kElementBytes, kElementBytes);
  ElementSource source;
  auto start = std::chrono::steady_clock::now();
  {
    vlr::index::ExternalSorter sorter(type);
    for (std::uint32_t i = 0; i < count; ++i) {
      void* element = type.allocate();
      if (element == nullptr) return figures.failed = 1, figures;
      source.fill(i, static_cast<std::uint8_t*>(element));
      if (!sorter.add(element)) return figures.failed = 1, figures;
    }
    auto merge_start = std::chrono::steady_clock::now();
    if (sorter.finish() != vlr::index::SortStatus::kOk) return figures.failed = 1, figures;
    figures.runs = sorter.run_count();
    Element previous{};
    std::uint32_t seen = 0;
    while (void* element = sorter.next()) {
      if (std::memcmp(previous.data(), element, kElementBytes) > 0) figures.failed = 1;
      std::memcpy(previous.data(), element, kElementBytes);
      type.release(element);
      ++seen;
    }
    if (seen != count || sorter.status() != vlr::index::SortStatus::kOk) figures.failed = 1;
    figures.merge_seconds = seconds_since(merge_start);
  }
  figures.seconds = seconds_since(start);
  figures.peak_mib = static_cast<double>(status_kib("VmHWM") - baseline) / 1024.0;
  return figures;
}

// Runs the sorter in a child process and brings its figures back.
bool run_sorter_in_child(std::uint32_t count, SorterFigures& figures) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return false;
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(pipe_ends[0]);
    SorterFigures measured = run_sorter(count);
    ssize_t written = write(pipe_ends[1], &measured, sizeof measured);
    _exit(written == sizeof measured ? 0 : 1);
  }
  close(pipe_ends[1]);
  ssize_t got = read(pipe_ends[0], &figures, sizeof figures);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return got == sizeof figures && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double run_std_sort(std::uint32_t count) {
  std::vector<Element> elements(count);
  ElementSource source;
  for (std::uint32_t i = 0; i < count; ++i) source.fill(i, elements[i].data());
  // The same comparison as the sorter's, so only the sorting differs.
  vlr::index::FixedSizeElements type(kElementBytes, kElementBytes);
  auto start = std::chrono::steady_clock::now();
  std::sort(elements.begin(), elements.end(), [&type](const Element& a, const Element& b) {
    return type.compare(a.data(), b.data()) < 0;
  });
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t count = 10000000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--num") == 0 && i + 1 < argc) {
      count = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: sort_bench [--num N]\n");
      return 2;
    }
  }
  // The sorter first, before this process holds the in-memory copy.
  SorterFigures best;
  for (int run = 0; run < kRepetitions; ++run) {
    SorterFigures sorter;
    if (!run_sorter_in_child(count, sorter)) {
      std::fprintf(stderr, "sort_bench: the sorter's child process failed\n");
      return 1;
    }
    if (run == 0 || sorter.seconds < best.seconds) {
      sorter.peak_mib = std::max(sorter.peak_mib, best.peak_mib);
      sorter.failed |= best.failed;
      best = sorter;
    } else {
      best.peak_mib = std::max(best.peak_mib, sorter.peak_mib);
      best.failed |= sorter.failed;
    }
  }
  double std_seconds = run_std_sort(count);
  for (int run = 1; run < kRepetitions; ++run) {
    std_seconds = std::min(std_seconds, run_std_sort(count));
  }
  double ratio = best.seconds / std_seconds;
  char sorter_label[64];
  std::snprintf(sorter_label, sizeof sorter_label, "ExternalSorter (%u runs)", best.runs);
  std::printf("sort_bench: %u elements of %u bytes, best of %d\n", count,
              kElementBytes, kRepetitions);
  std::printf("  %-28s %8.3f s\n", "std::sort in memory", std_seconds);
  std::printf("  %-28s %8.3f s   ratio %.2f (goal <= %.1f)\n", sorter_label,
              best.seconds, ratio, kGoalRatio);
  std::printf("  %-28s %8.3f s\n", "  of which the merge", best.merge_seconds);
  std::printf("  %-28s %8.2f MiB (goal < %.0f MiB)\n", "ExternalSorter peak memory",
              best.peak_mib, kGoalPeakMiB);
  if (best.failed) {
    std::printf("  FAILED: the sorter's output was not the sorted input\n");
    return 1;
  }
  return 0;
}

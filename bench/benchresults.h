// The figures of a benchmark in a form the charts read: when the
// environment names a file in VLR_BENCH_RESULTS, each figure is appended to
// it as one tab-separated line of benchmark, workload, records, engine and
// operations per second (scripts/bench sets it; bench/charts.py reads it).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

inline void record_result(const char* bench, const std::string& workload, std::uint64_t records,
                          const std::string& engine, double ops_per_second) {
  const char* path = std::getenv("VLR_BENCH_RESULTS");
  if (path == nullptr || *path == '\0' || ops_per_second <= 0) return;
  std::FILE* out = std::fopen(path, "a");
  if (out == nullptr) return;
  std::fprintf(out, "%s\t%s\t%llu\t%s\t%.6g\n", bench, workload.c_str(), static_cast<unsigned long long>(records),
               engine.c_str(), ops_per_second);
  std::fclose(out);
}

// vlr trace FILE.LOG [--summary]: a trace file as a table, one row per
// traced operation; with --summary one row per operation with its count,
// its errors and its total and average time. Lines that are not trace
// lines (texts a program appended) are passed over and counted. A line is
// read to at most 64 KiB: a longer one is no trace file's, and stops the
// command, as a read error does.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "commands.h"
#include "host/runtime.h"
#include "host/traceline.h"

namespace vlrtool {
namespace {

constexpr double kTicksPerSecond = static_cast<double>(host::kClockTicksPerSecond);
constexpr std::size_t kLongestLine = 64 * 1024;

enum class LineRead { kLine, kEnd, kTooLong, kError };

// The next line without its end, read to at most kLongestLine bytes.
LineRead read_line(std::FILE* in, std::string& line) {
  line.clear();
  for (int c = std::getc(in); c != EOF; c = std::getc(in)) {
    if (c == '\n') return LineRead::kLine;
    if (line.size() == kLongestLine) return LineRead::kTooLong;
    line.push_back(static_cast<char>(c));
  }
  if (std::ferror(in)) return LineRead::kError;
  return line.empty() ? LineRead::kEnd : LineRead::kLine;
}

std::string operation_text(const host::TraceLine& line) {
  return line.operation + " (" + std::to_string(line.code) + ")";
}

std::string error_text(const host::TraceLine& line) {
  if (line.error == 0) return "0";
  return std::to_string(line.error) + (line.meaning.empty() ? "" : " " + line.meaning);
}

void print_row(const host::TraceLine& line) {
  std::printf("%-23s  %-28s %-36s %8.2f  %-12s %s\n", line.time.c_str(), operation_text(line).c_str(),
              error_text(line).c_str(), static_cast<double>(line.ticks) / kTicksPerSecond, line.key.c_str(),
              line.file.c_str());
}

struct Totals {
  std::string name;
  long count = 0;
  long errors = 0;
  long ticks = 0;
};

void add(Totals& totals, const host::TraceLine& line) {
  ++totals.count;
  if (line.error != 0) ++totals.errors;
  totals.ticks += line.ticks;
}

void print_totals(const char* name, const char* code, const Totals& t) {
  const double total = static_cast<double>(t.ticks) / kTicksPerSecond;
  std::printf("%-24s %5s %9ld %7ld %10.2f %10.4f\n", name, code, t.count, t.errors, total,
              t.count == 0 ? 0.0 : total / static_cast<double>(t.count));
}

}  // namespace

int run_trace(const Arguments& arguments) {
  const char* path = arguments.operand(0).c_str();
  const bool summary = arguments.has("--summary");
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "vlr trace: %s: cannot be read: %s\n", path, std::strerror(errno));
    return 1;
  }
  std::map<int, Totals> by_code;
  Totals all;
  long other_lines = 0;
  if (!summary) {
    std::printf("%-23s  %-28s %-36s %8s  %-12s %s\n", "TIME", "OPERATION", "ERROR", "ELAPSED", "KEY", "FILE");
  }
  std::string text;
  long lines = 0;
  for (LineRead read = read_line(in, text); read != LineRead::kEnd; read = read_line(in, text)) {
    ++lines;
    if (read != LineRead::kLine) {
      const int error = errno;
      std::fclose(in);
      std::fflush(stdout);
      if (read == LineRead::kTooLong) {
        std::fprintf(stderr, "vlr trace: %s: line %ld is longer than %zu KiB: not a trace file\n", path, lines,
                     kLongestLine / 1024);
      } else {
        std::fprintf(stderr, "vlr trace: %s: cannot be read: %s\n", path, std::strerror(error));
      }
      return 1;
    }
    std::optional<host::TraceLine> line = host::parse_trace_line(text);
    if (!line) {
      ++other_lines;
      continue;
    }
    if (summary) {
      Totals& totals = by_code[line->code];
      totals.name = line->operation;
      add(totals, *line);
      add(all, *line);
    } else {
      print_row(*line);
    }
  }
  if (summary) {
    std::printf("%-24s %5s %9s %7s %10s %10s\n", "OPERATION", "CODE", "COUNT", "ERRORS", "TOTAL s", "AVERAGE s");
    for (const auto& [code, totals] : by_code) print_totals(totals.name.c_str(), std::to_string(code).c_str(), totals);
    print_totals("all", "", all);
  }
  std::fclose(in);
  if (other_lines > 0) std::printf("%ld other line%s\n", other_lines, other_lines == 1 ? "" : "s");
  return 0;
}


const Command trace_command = {
    .name = "trace",
    .operands = "FILE.LOG",
    .summary = "a trace file as a table of operations",
    .options = {{.name = "--summary", .help = "one row per operation: its count, errors and times"}},
    .run = run_trace,
};

}  // namespace vlrtool

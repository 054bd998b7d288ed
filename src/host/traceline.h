// One line of a trace file: what the host's tracing service writes for each
// traced operation, and reads back for the tools. A line is
//
//   2025-01-31 14:02:11.347 VELLANOR pid=4711 file="C:\DATA\ORDERS.VLR"
//     op=next code=24 key="BY_ID" error=33 meaning="no current or further
//     record" elapsed=0.01
//
// on one line: the local time, the reporting driver, then name=value
// fields separated by single spaces. Texts are quoted, with a quote inside
// doubled and control characters written as '?', so a line never breaks.
// elapsed is in seconds, to the hundredth the host clock counts. Detail
// level 1 adds state=0x... and flags=0x... (the file's state word and host
// flags), level 2 and above thread=N as well. A reader skips fields it does
// not know, and any line that does not have this shape (a text a program
// appended, for one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

struct TraceLine {
  std::string time;        // "2025-01-31 14:02:11.347"
  std::string who;         // the reporting driver, "VELLANOR"
  std::uint32_t process = 0;
  std::string file;
  std::string operation;   // the operation's name, "unknown" for a code without one
  int code = 0;
  std::string key;         // empty outside key order
  int error = 0;
  std::string meaning;
  long ticks = 0;          // elapsed, in hundredths of a second
  std::optional<std::uint32_t> state_word;  // detail level 1 and above
  std::optional<std::uint32_t> host_flags;
  std::optional<std::uint32_t> thread;      // detail level 2 and above
};

// The line without its line end.
std::string format_trace_line(const TraceLine& line);

// The line read back; nullopt for a line of another shape.
std::optional<TraceLine> parse_trace_line(std::string_view text);

}  // namespace host

// Test helpers for the tool: running the real vlr program and reading back
// what it printed.
#pragma once

#include <string>
#include <vector>

namespace vlrtool::testing {

struct ToolRun {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// The whole content of a file.
std::string slurp(const std::string& path);

// A CSV dump without the first value of each row: its record numbers,
// which differ between two tables holding the same rows.
std::string without_record_numbers(const std::string& csv);

// Runs the vlr program with args in a child process whose standard output
// and error go to files in folder and whose standard input is a pipe that
// carries `input`. With owner given it becomes the child's VLR_OWNER;
// otherwise VLR_OWNER is unset. The child has no terminal, so it never asks
// for a password.
ToolRun run_tool(std::vector<std::string> args, const std::string& folder,
                 const char* owner = nullptr, const std::string& input = "");

// The same with the child's files limited to file_size bytes: a write
// beyond fails as on a full disk (with "file too large").
ToolRun run_tool_with_file_limit(std::vector<std::string> args, const std::string& folder, long file_size);

}  // namespace vlrtool::testing

// Opening a table through the driver for the tool's record commands: the
// table's stored definition becomes a host declaration (one field per stored
// field at its offset, its keys and memos), which is then opened through the
// entry like any program's file. Also the texts of host error numbers and a
// progress bar for long runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/declare.h"
#include "host/hosterror.h"

namespace vlrtool {

struct DriverField {
  std::string name;
  std::uint8_t type = 0;
  std::int32_t offset = 0;
  std::int32_t size = 0;
  std::uint8_t decimals = 0;
};

struct DriverMemo {
  std::string name;
  std::int32_t size = 0;
  bool binary = false;
  bool blob = false;
};

struct DriverTable {
  std::unique_ptr<host::DeclaredFile> file;  // nullptr when the open failed
  std::vector<DriverField> fields;           // the fields that overlay no other
  std::vector<DriverMemo> memos;
  std::vector<std::string> keys;
  std::string problem;  // why the open failed
  int status = 0;
};

// Opens NAME (a file, optionally "\!" and a table) reading only, or for
// writing too. The driver is started on first use.
DriverTable open_driver_table(const std::string& name, bool writing);

// "record held by another process (43)".
inline std::string host_error_text(int error) { return host::describe_host_error(error); }

// A bar on standard error for work that runs over a second, shown only when
// standard error is a terminal.
class Progress {
 public:
  explicit Progress(std::uint64_t total);
  ~Progress();
  void step();

 private:
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  long started_;
  bool shown_ = false;
  bool terminal_;
};

}  // namespace vlrtool

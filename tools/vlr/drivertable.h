// Opening a table through the driver for the tool's record commands: the
// table's stored definition gives its shape (tableshape.h) and a host
// declaration with the same record layout, which is then opened through
// the entry like any program's file.
#pragma once

#include <memory>
#include <string>

#include "characters.h"
#include "host/declare.h"
#include "host/hosterror.h"
#include "tableshape.h"

namespace vlrtool {

struct DriverTable {
  std::unique_ptr<host::DeclaredFile> file;  // nullptr when the open failed
  TableShape shape;
  bool oem = false;     // the table stores its text in code page 437
  bool bytewise = false;  // its keys order text by the characters' bytes (the binary collation)
  std::string problem;  // why the open failed
  int status = 0;

  TextCodec codec(Encoding encoding) const { return TextCodec(encoding, oem); }
  std::uint8_t* record() const { return file->record(); }
};

// Opens NAME (a file, optionally "\!" and a table) reading only, or for
// writing too. The driver is started on first use.
DriverTable open_driver_table(const std::string& name, bool writing);

// "record held by another process (43)".
inline std::string host_error_text(int error) { return host::describe_host_error(error); }

}  // namespace vlrtool

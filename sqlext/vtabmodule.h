// The SQLite module "vellanor": a table of a data file as a virtual table.
//
//   CREATE VIRTUAL TABLE cities USING vellanor('shop.vlr');            -- table CITIES
//   CREATE VIRTUAL TABLE towns USING vellanor('shop.vlr', 'cities');   -- the same, named apart
//
// Its columns are those of the table's SQLite export (the record number,
// each value the tool shows, the memos and BLOBs); the file is opened
// shared and for reading only, and every query walks the live file, so it
// sees what other processes have committed. Writes are refused. The
// function vellanor_records_read() answers how many records the
// connection's virtual tables have read from the driver so far.
#pragma once

#include <functional>
#include <string>

#include "vellanor/file.h"

struct sqlite3;

namespace vlrsql {

struct ModuleOptions {
  // Opens a data file for the module's tables, shared and reading only.
  // Empty: without an owner password.
  std::function<vlr::File(const std::string& path)> open = {};
};

// Registers the module and its function on the connection; answers an
// SQLite result code.
int register_module(sqlite3* db, ModuleOptions options = {});

}  // namespace vlrsql

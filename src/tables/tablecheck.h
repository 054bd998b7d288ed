// The check of every table a data file holds, record by record, as a user
// needs it after a crash: each name record leads to a table number, each
// table's definition reads, every data record has exactly one entry in each
// of its keys (unless the key's rules leave it out, the key is built on
// demand, or its mark says the entry may still be missing), every key entry
// leads to an existing record whose encoded value it holds, the counts equal
// what was found, every memo and BLOB is whole, and no record lies in a
// table no name leads to. Each problem names its table, key and record.
//
// The check only reads, through the PageFile it is given, which the caller
// keeps current for the whole check (tree/filecheck.h opens one so).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pagefile/pagefile.h"

namespace vlr::tables {

// A table's problems beyond this many are counted, not listed.
constexpr std::size_t kListedProblemsPerTable = 100;

struct TableProblem {
  std::string table;        // the table's name; "#N" for a table number no name leads to
  std::string key;          // the key's name, or "#N" for its number; empty when no key is concerned
  std::uint32_t record = 0;  // the record number; 0 when no record is concerned
  std::string what;
};

// "table PEOPLE, key BY_NAME, record 17: WHAT".
std::string describe(const TableProblem& problem);

struct TableSummary {
  std::string name;
  std::uint32_t number = 0;
  std::uint32_t records = 0;  // data records found
  std::size_t problems = 0;   // listed or not
};

struct TablesCheck {
  std::vector<TableSummary> tables;
  std::vector<TableProblem> problems;
  std::size_t unlisted = 0;  // problems beyond each table's listed ones

  bool ok() const { return problems.empty() && unlisted == 0; }
};

// Checks every table of the file. A corruption met in one table's records
// ends that table's check with a problem; the other tables are still
// checked.
TablesCheck check_tables(pagefile::PageFile& file);

}  // namespace vlr::tables

// What a File handle shares with its copies and with the tables opened from
// it: the completed name, how it was opened (the owner password included,
// wiped when the last handle goes), and the transaction it takes part in.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vellanor/file.h"
#include "vellanor/table.h"

namespace vlr::api {

class TransactionState;

}  // namespace vlr::api

namespace vlr {
inline namespace v1 {

struct File::State {
  std::string path;  // completed with ".VLR"
  OpenOptions options;
  api::TransactionState* transaction = nullptr;
  std::vector<std::weak_ptr<Table::State>> tables;  // the tables open from this file

  ~State();
  static File handle(const std::shared_ptr<State>& state) { return File(state); }
  bool writing() const { return options.access == Access::kReadWrite; }
  // The host's access code for a table of this file.
  unsigned access(bool writing) const;
  // The host's name text of one of the file's tables: "FILE\!TABLE".
  std::string name_text(const std::string& table_ansi) const;
};

}  // namespace v1
}  // namespace vlr

namespace vlr::api {

// A table's name as the file keeps it: Windows-1252, upper-case. Throws
// std::invalid_argument for a name that cannot be one.
std::string table_key(std::string_view name);

}  // namespace vlr::api

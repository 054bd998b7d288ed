// A data file: one operating-system file that holds any number of tables.
// A File is a handle; copies share one open file, and every table opened
// from it shares the file's pages in this process.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellanor/export.h"
#include "vellanor/schema.h"

namespace vlr {
inline namespace v1 VLR_PUBLIC {

class Table;

enum class Access : std::uint8_t {
  kReadOnly,
  kReadWrite,
};

// What other opens of the file, in this process or any other, may do.
enum class Share : std::uint8_t {
  kShared,     // read and write
  kDenyWrite,  // read only
  kExclusive,  // nothing
};

struct OpenOptions {
  Access access = Access::kReadWrite;
  Share share = Share::kShared;
  bool create = false;     // the file may be missing: the first table created makes it
  std::string owner = {};  // the owner password; a file created with one is enciphered
  // Table::add and Table::append outside a transaction commit in batches of
  // up to this many adds: one durable commit for the batch, which also
  // commits at the first add batch_wait after it began and at the beginning
  // of any other call into the library. 1 commits every add on its own. A
  // crash loses at most the batch waiting. See docs/api.md.
  std::uint32_t adds_per_commit = 1000;
  std::chrono::milliseconds batch_wait{10};
};

// A text naming a table of a data file: the file, "\!" and the table
// ("C:\DATA\SHOP\!ORDERS", "data/shop.vlr\!orders"). The table's name
// follows the first "\!" that does not end the name of an existing folder;
// a text without one names the file's unnamed table, "UNNAMED".
struct TableName {
  std::string file;   // completed: ".VLR" is added when the name has no extension
  std::string table;  // as written
  // Throws std::invalid_argument for a text that names no table.
  static TableName parse(std::string_view text);
};

// A table as its data file lists it, without opening it.
struct TableEntry {
  std::string name;
  std::uint32_t number = 0;              // the table's number in the file
  std::optional<std::uint64_t> records;  // the count the file keeps; empty when it is missing
};

class File {
 public:
  // Opens the data file at path, written either way (C:\DATA\ORDERS or
  // /data/orders.vlr; ".VLR" is added when the name has no extension).
  // Throws vlr::Error: 2 when the file is missing and create was not asked
  // for, 36 when it is not a data file or the owner password is wrong.
  static File open(std::string_view path, OpenOptions options = {});

  // The completed name of the data file.
  const std::string& path() const;
  const OpenOptions& options() const;

  // The names of the file's tables, in byte order.
  std::vector<std::string> tables() const;
  bool has_table(std::string_view name) const;
  // The tables with their numbers and record counts, in byte order.
  std::vector<TableEntry> catalog() const;
  // The data file's length in bytes.
  std::uint64_t length() const;

  // Commits the adds waiting in a batch (OpenOptions::adds_per_commit).
  // The process has at most one batch waiting, of whichever table added
  // last; this commits it, whatever file it is in, and throws vlr::Error
  // when that commit, or an earlier one that a destructor made, failed.
  void flush() const;

  // Opens a table from the definition its data file stores.
  Table table(std::string_view name) const;
  // Creates a table from a schema and opens it.
  Table create(std::string_view name, const Schema& schema, CreateOptions options = {}) const;
  // Removes a table and everything in it; the file goes with its last table.
  void remove(std::string_view name) const;

  struct State;  // the library's own
  const std::shared_ptr<State>& state() const { return state_; }

 private:
  explicit File(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace v1
}  // namespace vlr

// What a Table handle shares with its copies, its walks, holds and watches:
// the declared table the statements run on, its schema and record shape,
// the current record, and which walk moved the table's position last.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "api/drivercalls.h"
#include "api/filestate.h"
#include "api/shape.h"
#include "vellanor/table.h"

namespace vlr {
inline namespace v1 {

struct Table::State {
  std::shared_ptr<File::State> file;
  std::string name;  // UTF-8, upper-case
  Schema schema;
  RecordLayout layout;
  std::shared_ptr<const Record::Shape> shape;
  std::unique_ptr<api::Statements> statements;
  std::uint32_t current = 0;  // the driver's current record, 0 for none
  std::uint64_t epoch = 0;    // counts the reads, puts and erases that end a hold or a watch
  const void* walker = nullptr;  // the walk that moved the position last
  bool has_blobs = false;

  // The record the driver read last, with its memos and BLOBs.
  Record take_record(std::uint32_t number);
  // The same into a record of the table, whose buffers it reuses.
  void take_record_into(Record& record, std::uint32_t number);
  // The record into the driver's buffers, memos and BLOBs.
  void give_record(const Record& record);
  // Runs a change (add, put, delete) of the record numbered number (0 for
  // a new one); a failure throws, saying which key holds the value already
  // or that another process holds the record. Answers what the change
  // answered: an add, the new record's number.
  std::intptr_t change(host::Op op, std::vector<std::intptr_t> words = {}, std::uint32_t number = 0);
  // Adds the record with op (add or append); answers its record number.
  std::uint32_t add_with(host::Op op, Record& record);
  // Reads with op; answers nothing when there is no such record (35).
  std::optional<Record> read(host::Op op, std::vector<std::intptr_t> words = {}, int key = -1);
  // How the components a key value leaves out are filled.
  struct Fill {
    bool whole = false;        // every component must be given
    bool high = false;         // the highest value of the key's order, else the lowest
    bool text_prefix = false;  // the last given component, a text, is only the start of one
  };
  // A record whose key fields hold the value.
  Record key_record(int key, const KeyValue& value, Fill fill);
  // The same into the driver's buffer, for the next operation.
  void fill_key(int key, const KeyValue& value, Fill fill);
  int key_index(std::string_view key) const;
  // Throws error 5 unless the table's File handle was opened for writing.
  // The data file is shared with every other open of it in the process and
  // keeps the access of the first, so each handle's own is held here.
  void must_write() const;
  // The record number of the position the last step reached.
  std::string kept_position() const;
};

}  // namespace v1
}  // namespace vlr

// An open table: its records read, written and walked in record-number or
// key order, holds and watches on single records, and the table lock. A
// Table is a handle; copies share one open table and its position.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vellanor/export.h"
#include "vellanor/file.h"
#include "vellanor/layout.h"
#include "vellanor/record.h"
#include "vellanor/schema.h"
#include "vellanor/value.h"

namespace vlr {
inline namespace v1 VLR_PUBLIC {

class Hold;
class Watch;
class TableLock;
class Stream;

// How far a key build has come, told to BuildOptions::progress.
struct BuildProgress {
  int percentage = 0;         // of the whole build, every key of it
  std::uint64_t records = 0;  // about how many records it has read so far
  bool done = false;          // the last report: the build has ended
};

struct BuildOptions {
  std::string key = {};  // the key to build; empty: every key not maintained on demand
  bool full = false;     // from the first record, whatever the keys' marks say
  bool trim = false;     // every key, then the data file cut at its logical end
  // Told of the build's progress every 128 records or so; answering false
  // stops it (BuildError 93), leaving the key marked to go on from there.
  std::function<bool(const BuildProgress&)> progress = {};
};

// The records of a table in one order, from a start to an end, in one
// direction:
//   for (const vlr::Record& r : table.by_key("BY_NAME").between("B", "D")) ...
//   for (const vlr::Record& r : table.by_key("BY_NAME").prefix("Ba")) ...
// A walk reads one record at a time; the Record it yields stays valid until
// the next step. Walks of one table may interleave, and the table may be
// changed between their steps.
class Range {
 public:
  struct Walk;  // the library's own

  class iterator {
   public:
    using value_type = Record;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::input_iterator_tag;

    iterator() = default;
    const Record& operator*() const;
    const Record* operator->() const { return &**this; }
    iterator& operator++();
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const;

   private:
    friend class Range;
    explicit iterator(std::shared_ptr<Walk> walk) : walk_(std::move(walk)) {}
    std::shared_ptr<Walk> walk_;
  };

  // Key order: from the first entry at or after the value (going backward:
  // at or before it). The value may give fewer than all components.
  // Record-number order: from the record with that number, or the next.
  Range from(const KeyValue& value) const;
  // Key order: up to and with the last entry at or before the value (going
  // backward: at or after it). A value of fewer components than the key
  // compares as a prefix: to("London") takes every entry whose first
  // component is London. Record-number order: up to and with that number.
  Range to(const KeyValue& value) const;
  // from(first).to(last).
  Range between(const KeyValue& first, const KeyValue& last) const;
  // Key order only: the entries whose leading components equal the value's,
  // where the last one given, when it is a text, need only begin with it:
  // prefix("Ba") takes Baker and Barbara; in a key of city and name,
  // prefix({"London", "B"}) takes the Londoners whose name begins with B.
  // Sets the start and the end.
  Range prefix(const KeyValue& value) const;
  Range backward() const;

  iterator begin() const;
  std::default_sentinel_t end() const { return {}; }

  struct Bounds;  // the library's own
  explicit Range(std::shared_ptr<const Bounds> bounds) : bounds_(std::move(bounds)) {}

 private:
  std::shared_ptr<const Bounds> bounds_;
};

class Table {
 public:
  const std::string& name() const;
  const Schema& schema() const;
  File file() const;

  // Where each field lies in the table's records.
  const RecordLayout& layout() const;

  // A cleared record of this table, to fill and add.
  Record new_record() const;
  // The number of records.
  std::uint64_t size() const;
  // The number of a key's entries.
  std::uint64_t entries(std::string_view key) const;

  // Adds the record; answers its new record number, which the record takes.
  std::uint32_t add(Record& record);
  // Adds the record without entries in the keys, which build() brings up
  // to date: the fast way to load many records.
  std::uint32_t append(Record& record);
  // Rewrites the record with the record's number.
  void put(const Record& record);
  void erase(const Record& record);
  void erase(std::uint32_t number);
  // Deletes every record.
  void clear();

  std::optional<Record> get(std::uint32_t number) const;
  // The first record whose key holds the value (every component given).
  std::optional<Record> get(std::string_view key, const KeyValue& value) const;

  // Walks in record-number order, or in a key's order.
  Range records() const;
  Range by_key(std::string_view key) const;

  // Reads the record and holds it against other processes until the Hold
  // goes (or the table reads another record, or puts or erases this one).
  // Another process's hold is waited for up to `wait`, then error 43.
  Hold hold(std::uint32_t number, std::chrono::seconds wait = std::chrono::seconds(0));
  // Reads the record and watches it: a put through the Watch fails with
  // error 89 when another process changed the record since.
  Watch watch(std::uint32_t number);
  // Locks the table against other processes' locks, trying for up to
  // `wait` (error 32 when another process keeps it).
  TableLock lock(std::chrono::seconds wait = std::chrono::seconds(0));
  // While the Stream lives, changes commit in groups (after 5,000 changes,
  // or sooner when many pages wait) instead of one by one.
  Stream stream();

  // Builds the keys from the records: each from its mark on (where records
  // were appended or a build stopped), or from the first record with full.
  // Throws BuildError.
  void build(const BuildOptions& options = {});

  struct State;  // the library's own
  const std::shared_ptr<State>& state() const { return state_; }
  explicit Table(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

// A record held against other processes while this lives.
class Hold {
 public:
  Hold(Hold&&) noexcept;
  Hold& operator=(Hold&&) noexcept;
  ~Hold();

  const Record& record() const { return record_; }
  Record& record() { return record_; }
  // Rewrites the held record (which ends the hold, as any put does).
  void put(const Record& record);
  void release();

 private:
  friend class Table;
  Hold(std::shared_ptr<Table::State> table, Record record, std::uint64_t read);
  std::shared_ptr<Table::State> table_;
  Record record_;
  std::uint64_t read_;  // which read of the table took the hold
};

// A record read under watch.
class Watch {
 public:
  const Record& record() const { return record_; }
  Record& record() { return record_; }
  // Rewrites the record unless another process changed it since it was
  // read (error 89). The table must not have read another record since.
  void put(const Record& record);

 private:
  friend class Table;
  Watch(std::shared_ptr<Table::State> table, Record record, std::uint64_t read);
  std::shared_ptr<Table::State> table_;
  Record record_;
  std::uint64_t read_;
};

// Changes of a table committed in groups while this lives. Its end commits
// what waits; end() does so and throws a vlr::Error when the commit fails,
// which the destructor cannot.
class Stream {
 public:
  Stream(Stream&&) noexcept;
  Stream& operator=(Stream&&) noexcept;
  ~Stream();
  void end();

 private:
  friend class Table;
  explicit Stream(std::shared_ptr<Table::State> table) : table_(std::move(table)) {}
  std::shared_ptr<Table::State> table_;
};

// The table lock, held while this lives.
class TableLock {
 public:
  TableLock(TableLock&&) noexcept;
  TableLock& operator=(TableLock&&) noexcept;
  ~TableLock();
  void unlock();

 private:
  friend class Table;
  explicit TableLock(std::shared_ptr<Table::State> table) : table_(std::move(table)) {}
  std::shared_ptr<Table::State> table_;
};

}  // namespace v1
}  // namespace vlr

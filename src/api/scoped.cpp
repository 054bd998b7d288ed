// Holds, watches, the table lock and streams: each lives as long as the
// object that stands for it.
#include <stdexcept>

#include "api/tablestate.h"
#include "vellanor/table.h"

namespace vlr {
inline namespace v1 {

using host::Op;

namespace {

// The epoch belongs to the whole table, so any later read or change through it ends the hold or
// watch, even one of another record. A hold taken at epoch 7 fails here once the table stands at
// 8.
void check_still_current(const Table::State& table, std::uint64_t read, const char* what) {
  if (table.epoch != read) {
    throw std::logic_error(std::string("the ") + what + " has ended: table " + table.name +
                           " has read or changed records since");
  }
}

// Reads the record after a request for the next read (a hold or a watch).
Record request_and_read(Table::State& table, Op request, std::vector<std::intptr_t> words, std::uint32_t number) {
  table.statements->run(request, {}, std::move(words));
  std::optional<Record> record = table.read(Op::kGetByNumber, {static_cast<std::intptr_t>(number)});
  if (!record) throw api::error_of(errc::kRecordNotFound, table.file->path, table.name);
  return std::move(*record);
}

}  // namespace

Hold Table::hold(std::uint32_t number, std::chrono::seconds wait) {
  api::DriverLock lock;
  Record record = request_and_read(*state_, Op::kHoldFor, {static_cast<std::intptr_t>(wait.count())}, number);
  return Hold(state_, std::move(record), state_->epoch);
}

Hold::Hold(std::shared_ptr<Table::State> table, Record record, std::uint64_t read)
    : table_(std::move(table)), record_(std::move(record)), read_(read) {}

// Moving leaves the other table_ null, which marks that hold as ended, and its destructor then
// does nothing.
Hold::Hold(Hold&& other) noexcept
    : table_(std::move(other.table_)), record_(std::move(other.record_)), read_(other.read_) {}

Hold& Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    // The hold kept so far is given up first; without the self check, assigning a hold to itself
    // would end it.
    release();
    table_ = std::move(other.table_);
    record_ = std::move(other.record_);
    read_ = other.read_;
  }
  return *this;
}

Hold::~Hold() { release(); }

void Hold::release() {
  if (!table_) return;
  std::shared_ptr<Table::State> table = std::move(table_);
  try {
    api::DriverLock lock;
    if (table->epoch == read_) (void)table->statements->run_quietly(Op::kRelease);
  } catch (...) {
    // Called from the destructor, which does not throw; the hold goes with
    // the table's close at the latest.
  }
}

void Hold::put(const Record& record) {
  if (!table_) throw std::logic_error("the hold has ended");
  api::DriverLock lock;
  check_still_current(*table_, read_, "hold");
  table_->must_write();
  if (record.number() != record_.number()) throw std::invalid_argument("not the held record");
  table_->give_record(record);
  ++table_->epoch;
  table_->change(Op::kPut, {}, record.number());
  table_.reset();
}

Watch Table::watch(std::uint32_t number) {
  api::DriverLock lock;
  Record record = request_and_read(*state_, Op::kWatch, {}, number);
  return Watch(state_, std::move(record), state_->epoch);
}

Watch::Watch(std::shared_ptr<Table::State> table, Record record, std::uint64_t read)
    : table_(std::move(table)), record_(std::move(record)), read_(read) {}

void Watch::put(const Record& record) {
  api::DriverLock lock;
  check_still_current(*table_, read_, "watch");
  table_->must_write();
  if (record.number() != record_.number()) throw std::invalid_argument("not the watched record");
  table_->give_record(record);
  ++table_->epoch;
  table_->change(Op::kPut, {}, record.number());
}

TableLock Table::lock(std::chrono::seconds wait) {
  api::DriverLock lock;
  state_->statements->run(Op::kLockWait, {}, {static_cast<std::intptr_t>(wait.count())});
  return TableLock(state_);
}

TableLock::TableLock(TableLock&& other) noexcept : table_(std::move(other.table_)) {}

TableLock& TableLock::operator=(TableLock&& other) noexcept {
  if (this != &other) {
    // Gives up its own lock before taking over the other one.
    unlock();
    table_ = std::move(other.table_);
  }
  return *this;
}

TableLock::~TableLock() { unlock(); }

void TableLock::unlock() {
  if (!table_) return;
  std::shared_ptr<Table::State> table = std::move(table_);
  try {
    api::DriverLock lock;
    (void)table->statements->run_quietly(Op::kUnlock);
  } catch (...) {
    // Called from the destructor, which does not throw; the lock goes with
    // the table's close at the latest.
  }
}

Stream Table::stream() {
  api::DriverLock lock;
  state_->statements->run(Op::kStream);
  return Stream(state_);
}

namespace {

// Commits what the stream holds back, where a failure cannot be thrown: a
// flush that cannot run (out of memory) leaves the rows to the table's close.
void flush_quietly(const std::shared_ptr<Table::State>& table) noexcept {
  if (!table) return;
  try {
    api::DriverLock lock;
    (void)table->statements->run_quietly(Op::kFlushStream);
  } catch (...) {
  }
}

}  // namespace

Stream::Stream(Stream&& other) noexcept : table_(std::move(other.table_)) {}

Stream& Stream::operator=(Stream&& other) noexcept {
  if (this != &other) {
    flush_quietly(table_);
    table_ = std::move(other.table_);
  }
  return *this;
}

Stream::~Stream() { flush_quietly(table_); }

void Stream::end() {
  if (!table_) throw std::logic_error("the stream has ended");
  std::shared_ptr<Table::State> table = std::move(table_);
  api::DriverLock lock;
  table->statements->run(Op::kFlushStream);
}

}  // namespace v1
}  // namespace vlr

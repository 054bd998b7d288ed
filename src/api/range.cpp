// Walks: a table's records in one order. The driver keeps one position per
// table; a walk that finds another walk moved it since its own last step
// sets it back to where it was first.
//
// A walk reads its records in runs: one step reads the record it yields and
// up to a run's length after it, as one read run of the data file
// (tables/readrun.h), so that a file shared with other processes costs one
// reader-slot lock and one header read per run instead of per record. The
// run ends before the step returns, so no slot is held while the caller's
// code runs and a writer elsewhere waits at most one run's lease. Records
// read ahead are handed out only while no other call has entered the
// driver from this process since they were read, but for reading calls of
// other threads (api::driver_calls): a change, a hold, a watch,
// another walk or a transaction's end drops them, and the walk goes on
// from the record it yielded last, reading again. Each run is read under
// one holding of the reader slot while its lease lasts, so what it yields
// is never torn; records read ahead are at most one run older than a fresh
// read would be.
#include <stdexcept>
#include <vector>

#include <algorithm>
#include <string_view>

#include "entry/filecatalogue.h"
#include "api/tablestate.h"
#include "tables/readrun.h"
#include "vellanor/table.h"

namespace vlr {
inline namespace v1 {

using host::Op;

struct Range::Bounds {
  std::shared_ptr<Table::State> table;
  int key = -1;  // -1 for record-number order
  std::optional<KeyValue> start;
  std::optional<KeyValue> end;  // the last value the walk takes, as far as it goes
  bool prefix = false;          // start and end are one value, its last text only the beginning of one
  bool backward = false;
};

struct Range::Walk {
  // A record read ahead of the one yielded, with where it lies.
  struct Ahead {
    Record record;
    std::string position;
  };

  std::shared_ptr<const Bounds> bounds;
  std::optional<Record> record;
  std::string position;  // where the driver's last step left the table
  std::string yielded;   // where the record yielded last lies
  std::string end;       // in key order: the end's value as the key's entries hold it
  bool started = false;
  // The records read ahead are ahead[first, first + count). The slots are
  // kept from run to run, and the record yielded trades places with the
  // one handed out next, so that a long walk makes no record anew.
  std::vector<Ahead> ahead;
  std::size_t first = 0;
  std::size_t count = 0;
  bool ends_after_ahead = false;  // the run found the end after its records
  std::uint64_t ahead_calls = 0;  // api::driver_calls() when the run ended
  std::size_t run_length = kFirstRun;

  static constexpr std::size_t kFirstRun = 16;
  static constexpr std::size_t kLongestRun = 256;
  static constexpr std::size_t kRunBytes = std::size_t{1} << 20;

  void begin();
  void step();
  void read_run();
  void drop_ahead();
  bool read_one(Record& into);
  Record& slot(std::size_t at);
  program::Result move(bool again);
  bool in_range(std::uint32_t number) const;
  bool before_end() const;
};

namespace {

// A position begins with the record number, big-endian, in either order.
std::uint32_t number_of(const std::string& position) {
  std::uint32_t number = 0;
  for (std::size_t i = 0; i < 4 && i < position.size(); ++i) {
    number = (number << 8) | static_cast<unsigned char>(position[i]);
  }
  return number;
}

}  // namespace

void Range::Walk::begin() {
  Table::State& t = *bounds->table;
  api::Statements& s = *t.statements;
  if (bounds->key < 0) {
    if (bounds->start) {
      const std::vector<Value>& parts = bounds->start->parts();
      if (parts.size() != 1 || parts[0].kind() != Value::Kind::kInteger) {
        throw std::invalid_argument("a walk in record-number order starts at a record number");
      }
      s.run(Op::kSetFileAt, {}, {static_cast<std::intptr_t>(parts[0].integer())});
    } else {
      s.run(Op::kSetFile);
    }
    return;
  }
  if (bounds->end) {
    // Going forward the end stands for the last value that begins with it,
    // going backward for the first.
    const Record last = t.key_record(bounds->key, *bounds->end,
                                     {.high = !bounds->backward, .text_prefix = bounds->prefix});
    end = entry::encoded_key(*s.declared().table(), bounds->key, last.raw().data());
  }
  if (bounds->start) {
    t.fill_key(bounds->key, *bounds->start, {.high = bounds->backward, .text_prefix = bounds->prefix});
    s.run_on_key(Op::kSetKeyAtValue, bounds->key);
  } else {
    s.run_on_key(Op::kSetKey, bounds->key);
  }
}

program::Result Range::Walk::move(bool again) {
  api::Statements& s = *bounds->table->statements;
  program::Result result = s.try_run(bounds->backward ? Op::kPrevious : Op::kNext);
  if (result.error == 0 && again && bounds->table->kept_position() == position) {
    // Set back to a record that is still there: that record was this
    // walk's last, and the step goes on past it.
    result = s.try_run(bounds->backward ? Op::kPrevious : Op::kNext);
  }
  return result;
}

// From a record number, the driver answers the table's last record when no
// record lies in the direction asked; that is the end of the walk.
bool Range::Walk::in_range(std::uint32_t number) const {
  if (bounds->key >= 0) return true;
  if (bounds->end) {
    const auto end_number = static_cast<std::uint32_t>(bounds->end->parts()[0].integer());
    if (bounds->backward ? number < end_number : number > end_number) return false;
  }
  if (!bounds->start) return true;
  const auto start = static_cast<std::uint32_t>(bounds->start->parts()[0].integer());
  return bounds->backward ? number <= start : number >= start;
}

// In key order, a position holds the record number and then the entry's
// value, whose byte order is the key's.
bool Range::Walk::before_end() const {
  if (bounds->key < 0 || !bounds->end) return true;
  const std::string_view value = std::string_view(position).substr(std::min<std::size_t>(4, position.size()));
  const int order = value.compare(end);
  return bounds->backward ? order >= 0 : order <= 0;
}

// The next record in the driver into `into`; false at the walk's end.
bool Range::Walk::read_one(Record& into) {
  Table::State& t = *bounds->table;
  bool resumed = false;
  if (!started) {
    begin();
    started = true;
  } else if (t.walker != this) {
    api::Statements& s = *t.statements;
    if (bounds->key < 0) {
      s.run(Op::kResetFileToPosition, {position});
    } else {
      s.run_on_key(Op::kResetKeyToPosition, bounds->key, {position});
    }
    resumed = true;
  }
  t.walker = this;
  ++t.epoch;
  const program::Result result = move(resumed);
  if (result.error == errc::kNoRecord) return false;
  if (result.error != 0) {
    t.current = 0;
    t.statements->fail(result);
  }
  position = t.kept_position();
  const std::uint32_t number = number_of(position);
  if (!in_range(number) || !before_end()) return false;
  t.take_record_into(into, number);
  return true;
}

// The slot of the records read ahead at, made when the run is longer than
// any before it.
Record& Range::Walk::slot(std::size_t at) {
  if (at == ahead.size()) ahead.push_back({Record(bounds->table->shape), {}});
  return ahead[at].record;
}

// Forgets the records read ahead: the driver goes on from the one yielded
// last, set back to it at the next read.
void Range::Walk::drop_ahead() {
  Table::State& t = *bounds->table;
  first = count = 0;
  ends_after_ahead = false;
  position = yielded;
  if (t.walker == this) t.walker = nullptr;
}

// Reads the record to yield and the run's records after it. A failure after
// the first is left to the step that reaches it, which reads it again.
void Range::Walk::read_run() {
  Table::State& t = *bounds->table;
  const tables::TableReadRun run(t.statements->declared().table());
  first = count = 0;
  if (!record) record.emplace(t.shape);
  bool read = false;
  try {
    read = read_one(*record);
  } catch (...) {
    record.reset();
    throw;
  }
  if (!read) {
    record.reset();
    return;
  }
  yielded = position;
  std::size_t bytes = 0;
  try {
    while (count + 1 < run_length && bytes < kRunBytes) {
      Record& next = slot(count);
      if (!read_one(next)) {
        ends_after_ahead = true;
        break;
      }
      bytes += next.raw().size();
      for (const std::string& memo : next.memos()) bytes += memo.size();
      ahead[count++].position = position;
    }
  } catch (const std::exception&) {
    drop_ahead();
  }
}

void Range::Walk::step() {
  api::DriverLock lock(api::DriverLock::kReading, *bounds->table->statements);
  // Any call since the last step may have changed what lies ahead; runs
  // then shrink to one record, so that a caller changing each record it
  // walks reads none in vain, and double again while nothing interrupts.
  const std::uint64_t calls = api::driver_calls();
  const bool interrupted = started && ahead_calls != calls;
  if (interrupted) {
    if (count > 0 || ends_after_ahead) drop_ahead();
    run_length = 1;
  }
  if (count > 0) {
    Ahead& next = ahead[first++];
    --count;
    if (record) {
      std::swap(*record, next.record);
    } else {
      record.emplace(next.record);
    }
    std::swap(yielded, next.position);
    ahead_calls = calls;  // handed out without a call
  } else if (ends_after_ahead) {
    ends_after_ahead = false;
    record.reset();
    ahead_calls = calls;
  } else {
    if (started && !interrupted && run_length < kLongestRun) run_length *= 2;
    read_run();
    ahead_calls = api::driver_calls();
  }
}

Range Range::from(const KeyValue& value) const {
  auto bounds = std::make_shared<Bounds>(*bounds_);
  bounds->start = value;
  return Range(std::move(bounds));
}

namespace {

// A record number, as a walk in record-number order takes its bounds.
void check_record_number(const KeyValue& value, const char* what) {
  const std::vector<Value>& parts = value.parts();
  if (parts.size() != 1 || parts[0].kind() != Value::Kind::kInteger) {
    throw std::invalid_argument(std::string("a walk in record-number order ") + what + " a record number");
  }
}

}  // namespace

Range Range::to(const KeyValue& value) const {
  auto bounds = std::make_shared<Bounds>(*bounds_);
  if (bounds->key < 0) check_record_number(value, "ends at");
  bounds->end = value;
  return Range(std::move(bounds));
}

Range Range::between(const KeyValue& first, const KeyValue& last) const { return from(first).to(last); }

Range Range::prefix(const KeyValue& value) const {
  if (bounds_->key < 0) throw std::invalid_argument("a walk in record-number order has no prefix");
  auto bounds = std::make_shared<Bounds>(*bounds_);
  bounds->start = value;
  bounds->end = value;
  bounds->prefix = true;
  return Range(std::move(bounds));
}

Range Range::backward() const {
  auto bounds = std::make_shared<Bounds>(*bounds_);
  bounds->backward = !bounds->backward;
  return Range(std::move(bounds));
}

Range::iterator Range::begin() const {
  auto walk = std::make_shared<Walk>();
  walk->bounds = bounds_;
  walk->step();
  return iterator(std::move(walk));
}

const Record& Range::iterator::operator*() const {
  if (!walk_ || !walk_->record) throw std::out_of_range("the walk has ended");
  return *walk_->record;
}

Range::iterator& Range::iterator::operator++() {
  if (walk_ && walk_->record) walk_->step();
  return *this;
}

bool Range::iterator::operator==(std::default_sentinel_t) const { return !walk_ || !walk_->record; }

Range Table::records() const {
  auto bounds = std::make_shared<Range::Bounds>();
  bounds->table = state_;
  return Range(std::move(bounds));
}

Range Table::by_key(std::string_view key) const {
  auto bounds = std::make_shared<Range::Bounds>();
  bounds->table = state_;
  bounds->key = state_->key_index(key);
  return Range(std::move(bounds));
}

}  // namespace v1
}  // namespace vlr

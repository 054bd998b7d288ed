// Walks: a table's records in one order, read one step at a time. The
// driver keeps one position per table; a walk that finds another walk moved
// it since its own last step sets it back to where it was first.
#include <stdexcept>

#include "api/tablestate.h"
#include "vellanor/table.h"

namespace vlr {
inline namespace v1 {

using host::Op;

struct Range::Spec {
  std::shared_ptr<Table::State> table;
  int key = -1;  // -1 for record-number order
  std::optional<KeyValue> start;
  bool backward = false;
};

struct Range::Walk {
  std::shared_ptr<const Spec> spec;
  std::optional<Record> record;
  std::string position;  // where the last step left the table
  bool started = false;

  void begin();
  void step();
  host::Result move(bool again);
  bool in_range(std::uint32_t number) const;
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
  Table::State& t = *spec->table;
  vellanor::Statements& s = *t.statements;
  if (spec->key < 0) {
    if (spec->start) {
      const std::vector<Value>& parts = spec->start->parts();
      if (parts.size() != 1 || parts[0].kind() != Value::Kind::kInteger) {
        throw std::invalid_argument("a walk in record-number order starts at a record number");
      }
      s.run(Op::kSetFileAt, {}, {static_cast<std::intptr_t>(parts[0].integer())});
    } else {
      s.run(Op::kSetFile);
    }
    return;
  }
  if (spec->start) {
    t.fill_key(spec->key, *spec->start, false, spec->backward);
    s.run_on_key(Op::kSetKeyAtValue, spec->key);
  } else {
    s.run_on_key(Op::kSetKey, spec->key);
  }
}

host::Result Range::Walk::move(bool again) {
  vellanor::Statements& s = *spec->table->statements;
  host::Result result = s.try_run(spec->backward ? Op::kPrevious : Op::kNext);
  if (result.error == 0 && again && spec->table->kept_position() == position) {
    // Set back to a record that is still there: that record was this
    // walk's last, and the step goes on past it.
    result = s.try_run(spec->backward ? Op::kPrevious : Op::kNext);
  }
  return result;
}

// From a record number, the driver answers the table's last record when no
// record lies in the direction asked; that is the end of the walk.
bool Range::Walk::in_range(std::uint32_t number) const {
  if (spec->key >= 0 || !spec->start) return true;
  const auto start = static_cast<std::uint32_t>(spec->start->parts()[0].integer());
  return spec->backward ? number <= start : number >= start;
}

void Range::Walk::step() {
  Table::State& t = *spec->table;
  vellanor::DriverLock lock;
  bool resumed = false;
  if (!started) {
    begin();
    started = true;
  } else if (t.walker != this) {
    vellanor::Statements& s = *t.statements;
    if (spec->key < 0) {
      s.run(Op::kResetFileToPosition, {position});
    } else {
      s.run_on_key(Op::kResetKeyToPosition, spec->key, {position});
    }
    resumed = true;
  }
  t.walker = this;
  ++t.epoch;
  const host::Result result = move(resumed);
  if (result.error == errc::kNoRecord) {
    record.reset();
    return;
  }
  if (result.error != 0) {
    t.current = 0;
    record.reset();
    t.statements->fail(result);
  }
  position = t.kept_position();
  const std::uint32_t number = number_of(position);
  if (!in_range(number)) {
    record.reset();
    return;
  }
  record = t.take_record(number);
}

Range Range::from(const KeyValue& value) const {
  auto spec = std::make_shared<Spec>(*spec_);
  spec->start = value;
  return Range(std::move(spec));
}

Range Range::backward() const {
  auto spec = std::make_shared<Spec>(*spec_);
  spec->backward = !spec->backward;
  return Range(std::move(spec));
}

Range::iterator Range::begin() const {
  auto walk = std::make_shared<Walk>();
  walk->spec = spec_;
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
  auto spec = std::make_shared<Range::Spec>();
  spec->table = state_;
  return Range(std::move(spec));
}

Range Table::by_key(std::string_view key) const {
  auto spec = std::make_shared<Range::Spec>();
  spec->table = state_;
  spec->key = state_->key_index(key);
  return Range(std::move(spec));
}

}  // namespace v1
}  // namespace vlr

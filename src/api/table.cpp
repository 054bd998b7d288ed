// Tables: opening one from its stored definition, and its records.
#include "vellanor/table.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "api/addbatch.h"
#include "api/ansitext.h"
#include "api/declaration.h"
#include "entry/filecatalogue.h"
#include "api/json.h"
#include "api/tablestate.h"
#include "api/transactionstate.h"
#include "host/collation.h"
#include "host/recordclear.h"
#include "tables/readrun.h"

namespace vlr {
// Opens tables and moves records between the caller's Record objects and the single record buffer
// inside a table's declaration. open_state builds the state behind a Table; from then on
// give_record fills the buffer before a write, and take_record copies it out after a read. The
// buffer, the current record number and the epoch belong to that state, so DriverLock is held from
// the first touch of the buffer to the last statement that depends on it. A current of 0 means no
// known record, which sends put and erase by way of the record number.
inline namespace v1 {
namespace {

using host::Op;
using api::DriverLock;


std::shared_ptr<const Record::Shape> shape_of(const Schema& schema, program::DeclaredFile& declared) {
  std::vector<std::uint8_t> cleared(static_cast<std::size_t>(declared.fcb()->record_length));
  Hst$CLEAR(cleared.data(), &declared.layout(), 0);
  return std::make_shared<const Record::Shape>(schema, std::move(cleared));
}

// Where the fields lie, with the names the file keeps for them.
RecordLayout layout_of(const api::Layout& laid, const host::OpenTable& table) {
  RecordLayout out;
  out.length = laid.record_length();
  for (const api::Item& item : laid.items()) {
    FieldPlace place{.name = item.name,
                     .stored_name = {},
                     .type = item.type,
                     .offset = item.offset,
                     .size = item.element_size,
                     .elements = item.elements,
                     .decimals = item.decimals,
                     .group = item.group - 1,
                     .overlay = item.overlay};
    if (item.item <= table.field_count && table.fields[item.item - 1].file_name != nullptr) {
      place.stored_name = api::ansi_to_utf8(table.fields[item.item - 1].file_name);
    }
    out.fields.push_back(std::move(place));
  }
  return out;
}

// Every table open in the process, so that a write refused because the
// process holds the data file open for reading can say so. Used under the
// driver lock.
std::vector<std::weak_ptr<Table::State>>& open_tables() {
  static std::vector<std::weak_ptr<Table::State>> tables;
  return tables;
}

void note_open(const std::shared_ptr<Table::State>& state) {
  std::vector<std::weak_ptr<Table::State>>& tables = open_tables();
  std::erase_if(tables, [](const std::weak_ptr<Table::State>& t) { return t.expired(); });
  tables.push_back(state);
}

// Whether a table of the process has the data file open for reading: all
// tables of one data file share its first open, and so its access.
bool open_for_reading_here(const std::string& path) {
  for (const std::weak_ptr<Table::State>& t : open_tables()) {
    const std::shared_ptr<Table::State> open = t.lock();
    if (open && !open->file->writing() && ::strcasecmp(open->file->path.c_str(), path.c_str()) == 0) return true;
  }
  return false;
}

void open_table(api::Statements& statements, const File::State& file) {
  try {
    statements.run(Op::kOpen, {}, {static_cast<std::intptr_t>(file.access(true))});
  } catch (const Error& error) {
    throw api::explained_open_error(error, file.path, file.writing());
  }
}

std::shared_ptr<Table::State> open_state(const std::shared_ptr<File::State>& file, const std::string& key,
                                         std::optional<Schema> known) {
  DriverLock lock;
  auto state = std::make_shared<Table::State>();
  state->file = file;
  state->name = api::ansi_to_utf8(key);
  // The definition is read through a declaration without a layout, which
  // stays open until the table is, so the data file is opened only once.
  std::unique_ptr<api::Statements> reader;
  if (known) {
    state->schema = std::move(*known);
  } else {
    reader = std::make_unique<api::Statements>(api::declare_unknown_table(file->name_text(key), file->options.owner),
                                                    file->path, state->name);
    // The data file keeps the access of its first open in this process, so
    // the reader opens it as the table will. Its statements are the
    // library's own, not the program's, and stay out of the trace.
    reader->declared().fcb()->run_time_bits |= kRunTimeNoTrace;
    open_table(*reader, *file);
    const host::OpenTable& descriptors = *reader->declared().table();
    state->schema = api::schema_of(descriptors, entry::collation_name(descriptors));
    state->schema.table = state->name;
  }
  const api::Layout layout(state->schema, api::Layout::Rules::kStored);
  state->statements = std::make_unique<api::Statements>(
      api::declare_table(file->name_text(key), layout, state->schema, file->options.owner, false), file->path,
      state->name);
  open_table(*state->statements, *file);
  // The entry keeps the position each step reaches, where walks find it.
  state->statements->declared().table()->host_flags |= host::kHostFlagKeepLast;
  state->shape = shape_of(state->schema, state->statements->declared());
  state->layout = layout_of(layout, *state->statements->declared().table());
  for (const Memo& memo : state->schema.memos) state->has_blobs = state->has_blobs || memo.kind == MemoKind::kBlob;
  file->tables.push_back(state);
  note_open(state);
  if (file->transaction != nullptr) file->transaction->enlist(state);
  return state;
}

// Groups count as text here, so fill_extreme gives them the last character rather than a numeric
// limit.
bool is_text_type(FieldType type) {
  return type == FieldType::kString || type == FieldType::kCString || type == FieldType::kPString ||
         type == FieldType::kGroup;
}

// The character that sorts last (or first) in a key's text order.
std::uint8_t extreme_character(const host::OpenTable& table, bool case_insensitive, bool last) {
  const host::CollationTable& collation =
      entry::collation_name(table) == "WESTERN" ? host::western_collation() : host::binary_collation();
  const int oem = (table.option_bits & 0x10) != 0 ? 1 : 0;
  std::uint8_t best = last ? 0xFF : 0x00;
  int best_weight = last ? -1 : 256;
  for (int c = last ? 1 : 0; c < 256; ++c) {
    std::uint8_t text[1] = {static_cast<std::uint8_t>(c)};
    if (case_insensitive) Hst$isfxlower(text, 1, collation.data());
    Hst$isfxconvert(text, 1, oem, collation.data());
    if (last ? text[0] > best_weight : text[0] < best_weight) {
      best_weight = text[0];
      best = static_cast<std::uint8_t>(c);
    }
  }
  return best;
}

// The lowest or highest value of a field in its key order, as stored.
void fill_extreme(std::uint8_t* at, const api::Item& item, bool high, std::uint8_t last) {
  const auto size = static_cast<std::size_t>(item.element_size);
  switch (item.type) {
    case FieldType::kShort:
    case FieldType::kLong:
      std::memset(at, high ? 0xFF : 0x00, size);
      at[size - 1] = high ? 0x7F : 0x80;
      return;
    case FieldType::kFloat: {
      if (size < sizeof(float)) break;
      const float f = high ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
      std::memcpy(at, &f, sizeof f);
      return;
    }
    case FieldType::kDouble: {
      if (size < sizeof(double)) break;
      const double d = high ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
      std::memcpy(at, &d, sizeof d);
      return;
    }
    case FieldType::kDecimal:
      std::memset(at, 0x99, size);
      at[0] = high ? 0x09 : 0xF9;
      return;
    default: break;
  }
  if (!is_text_type(item.type) || !high) {
    std::memset(at, high ? 0xFF : 0x00, size);
    return;
  }
  std::memset(at, last, size);
  if (item.type == FieldType::kCString) at[size - 1] = 0;
  if (item.type == FieldType::kPString) at[0] = static_cast<std::uint8_t>(size - 1);
}

// A text field holding the first `given` bytes of a text: the bytes after
// them take the lowest or the highest value of the key's order, so that the
// field stands for the first or the last text that begins with them.
void fill_text_after(std::uint8_t* at, const api::Item& item, std::size_t given, bool high, std::uint8_t filler) {
  const auto size = static_cast<std::size_t>(item.element_size);
  switch (item.type) {
    case FieldType::kString:
      if (given < size) std::memset(at + given, filler, size - given);
      return;
    case FieldType::kCString:
      // A shorter text ends at its zero and sorts first already.
      if (high && given + 1 < size) {
        std::memset(at + given, filler, size - 1 - given);
        at[size - 1] = 0;
      }
      return;
    case FieldType::kPString:
      if (high && given + 1 < size) {
        std::memset(at + 1 + given, filler, size - 1 - given);
        at[0] = static_cast<std::uint8_t>(size - 1);
      }
      return;
    default: return;
  }
}

}  // namespace

// The index is valid for both the layout's and the schema's list of keys. An unknown name throws
// here, before any statement is run.
int Table::State::key_index(std::string_view key) const {
  const int index = shape->layout.find_key(key);
  if (index < 0) throw std::out_of_range("table " + name + " has no key " + std::string(key));
  return index;
}

namespace {

// The state word's bit that has a duplicate check pass over the current
// record's own entry.
constexpr std::uint32_t kStateSkipOwnEntry = 0x0002;

// A key's value as a message shows it: texts quoted, several components in
// parentheses.
std::string value_text(const Record& record, const Key& key) {
  std::string out;
  for (std::size_t c = 0; c < key.components.size(); ++c) {
    const ConstFieldRef field = record[key.components[c].field];
    const FieldType type = field.type();
    const bool text = type == FieldType::kString || type == FieldType::kCString || type == FieldType::kPString ||
                      type == FieldType::kGroup;
    if (c > 0) out += ", ";
    out += text ? api::json_quote(field.as_string()) : field.as_string();
  }
  return key.components.size() == 1 ? out : "(" + out + ")";
}

}  // namespace

std::intptr_t Table::State::change(Op op, std::vector<std::intptr_t> words, std::uint32_t number) {
  const program::Result result = statements->try_run(op, {}, std::move(words));
  if (result.error == 0) return result.value;
  const Error error = api::error_of(result, file->path, name);
  if (result.error == errc::kDuplicateKey) {
    // The buffer still holds the record refused: the first key without
    // duplicates that has its value names the collision. A rewrite's own
    // entries do not count.
    host::OpenTable& table = *statements->declared().table();
    const std::uint32_t state_word = table.state_word;
    if (number != 0) table.state_word |= kStateSkipOwnEntry;
    Record refused(shape);
    std::memcpy(refused.raw().data(), statements->declared().record(), refused.raw().size());
    std::string detail;
    for (std::size_t k = 0; k < schema.keys.size() && detail.empty(); ++k) {
      const Key& key = schema.keys[k];
      if (key.duplicates || key.run_time || key.on_demand) continue;
      const program::Result found = statements->try_run_on_key(Op::kDuplicateInKey, static_cast<int>(k));
      if (found.error == 0 && found.value == 1) {
        detail = "key " + key.name + " holds " + value_text(refused, key) + " already";
      }
    }
    table.state_word = state_word;
    throw Error(error, detail);
  }
  if ((result.error == errc::kAccessDenied || result.error == errc::kNoRecord) && number != 0) {
    // A rewrite or a delete that could not take the record's lock: see
    // whether another process holds it, without waiting.
    statements->run(Op::kHoldFor, {}, {0});
    const program::Result held = statements->try_run(Op::kGetByNumber, {}, {static_cast<std::intptr_t>(number)});
    ++epoch;
    current = 0;
    if (held.error == 0) {
      (void)statements->try_run(Op::kRelease);
      current = number;
    }
    if (held.error == errc::kRecordHeld) throw Error(error, "another process holds the record");
  }
  if (result.error == errc::kAccessDenied && open_for_reading_here(file->path)) {
    throw Error(error, "this process has the file open for reading, and its tables share that open");
  }
  throw error;
}

void Table::State::must_write() const {
  if (!file->writing()) throw Error(errc::kAccessDenied, "the file is open for reading", file->path, name);
}

std::string Table::State::kept_position() const {
  const host::OpenTable* table = statements->declared().table();
  if (table == nullptr || table->order_position == nullptr) return {};
  return std::string(table->order_position, static_cast<std::size_t>(table->order_position_length));
}

Record Table::State::take_record(std::uint32_t number) {
  Record record(shape);
  take_record_into(record, number);
  return record;
}

void Table::State::take_record_into(Record& record, std::uint32_t number) {
  if (&record.shape() != shape.get()) record = Record(shape);
  program::DeclaredFile& declared = statements->declared();
  std::memcpy(record.raw().data(), declared.record(), record.raw().size());
  for (std::size_t m = 0; m < shape->memos.size(); ++m) {
    const Memo& memo = shape->memos[m];
    const auto blob = static_cast<std::intptr_t>(m + 1);
    std::string& content = record.memos()[m];
    if (memo.kind == MemoKind::kBlob) {
      const std::intptr_t size = statements->run(Op::kBlobSize, {}, {blob}).value;
      content = size > 0 ? statements->run(Op::kBlobGetSlice, {}, {blob, 0, size - 1}).text.value_or("") : "";
    } else {
      const char* buffer = declared.memo(static_cast<int>(m))->buffer;
      content.assign(buffer == nullptr ? "" : buffer, buffer == nullptr ? 0 : static_cast<std::size_t>(memo.size));
      content.erase(content.find_last_not_of(' ') + 1);
    }
  }
  record.set_number(number);
  current = number;
}

void Table::State::give_record(const Record& record) {
  if (&record.shape() != shape.get()) {
    throw std::invalid_argument("the record belongs to another table than " + name);
  }
  program::DeclaredFile& declared = statements->declared();
  // Clearing empties every BLOB; the record's own content then goes in.
  if (has_blobs) statements->run(Op::kClear, {}, {0});
  std::memcpy(declared.record(), record.raw().data(), record.raw().size());
  for (std::size_t m = 0; m < shape->memos.size(); ++m) {
    const Memo& memo = shape->memos[m];
    const std::string& content = record.memos()[m];
    const auto blob = static_cast<std::intptr_t>(m + 1);
    if (memo.kind == MemoKind::kBlob) {
      if (!content.empty()) {
        statements->run(Op::kBlobPutSlice, {content}, {blob, 0, static_cast<std::intptr_t>(content.size()) - 1});
      }
    } else if (char* buffer = declared.memo(static_cast<int>(m))->buffer) {
      std::memset(buffer, ' ', static_cast<std::size_t>(memo.size));
      std::memcpy(buffer, content.data(), std::min(content.size(), static_cast<std::size_t>(memo.size)));
    }
  }
}

std::optional<Record> Table::State::read(Op op, std::vector<std::intptr_t> words, int key) {
  DriverLock lock(DriverLock::kReading, *statements);
  // The lookup and its BLOBs, each read by an operation of its own, under
  // one reader-slot holding of a shared file, given up before the answer
  // returns. Without BLOBs the lookup is one operation and needs no run.
  std::optional<tables::TableReadRun> run;
  if (has_blobs) run.emplace(statements->declared().table());
  ++epoch;
  program::Result result =
      key < 0 ? statements->try_run(op, {}, std::move(words)) : statements->try_run_on_key(op, key, {}, std::move(words));
  if (result.error == errc::kRecordNotFound || result.error == errc::kNoRecord) {
    current = 0;
    return std::nullopt;
  }
  if (result.error != 0) {
    current = 0;
    statements->fail(result);
  }
  const auto number = static_cast<std::uint32_t>(statements->run(Op::kRecordNumber).value);
  return take_record(number);
}

Record Table::State::key_record(int key, const KeyValue& value, Fill fill) {
  const api::KeyItem& laid = shape->layout.keys()[static_cast<std::size_t>(key)];
  const std::string& key_name = schema.keys[static_cast<std::size_t>(key)].name;
  const std::vector<Value>& parts = value.parts();
  if (parts.size() > laid.components.size() || (fill.whole && parts.size() != laid.components.size())) {
    throw std::invalid_argument("key " + key_name + " has " + std::to_string(laid.components.size()) +
                                " components, not " + std::to_string(parts.size()));
  }
  Record scratch(shape);
  const bool case_insensitive = schema.keys[static_cast<std::size_t>(key)].case_insensitive;
  const host::OpenTable& table = *statements->declared().table();
  const std::uint8_t last = extreme_character(table, case_insensitive, true);
  for (std::size_t c = 0; c < laid.components.size(); ++c) {
    const api::Item& item = shape->layout.item(laid.components[c]);
    std::uint8_t* at = scratch.raw().data() + item.offset;
    const bool high = fill.high != laid.descending[c];
    if (c >= parts.size()) {
      fill_extreme(at, item, high, last);
      continue;
    }
    scratch[item.name].set(parts[c]);
    if (fill.text_prefix && c + 1 == parts.size() && parts[c].kind() == Value::Kind::kText) {
      const std::optional<std::string> given = api::utf8_to_ansi(parts[c].text());
      const std::uint8_t first = extreme_character(table, case_insensitive, false);
      fill_text_after(at, item, given ? given->size() : 0, high, high ? last : first);
    }
  }
  return scratch;
}

void Table::State::fill_key(int key, const KeyValue& value, Fill fill) {
  const Record scratch = key_record(key, value, fill);
  std::memcpy(statements->declared().record(), scratch.raw().data(), scratch.raw().size());
}

const std::string& Table::name() const { return state_->name; }
const Schema& Table::schema() const { return state_->schema; }
File Table::file() const { return File::State::handle(state_->file); }

Record Table::new_record() const { return Record(state_->shape); }

const RecordLayout& Table::layout() const { return state_->layout; }

std::uint64_t Table::size() const {
  DriverLock lock(DriverLock::kReading, *state_->statements);
  return static_cast<std::uint32_t>(state_->statements->run(Op::kRecords).value);
}

std::uint64_t Table::entries(std::string_view key) const {
  const int index = state_->key_index(key);
  DriverLock lock(DriverLock::kReading, *state_->statements);
  return static_cast<std::uint32_t>(state_->statements->run_on_key(Op::kRecordsInKey, index).value);
}

std::uint32_t Table::State::add_with(Op op, Record& record) {
  must_write();
  // Outside a transaction the add joins the waiting batch, or begins one.
  const bool may_batch = file->transaction == nullptr && file->options.adds_per_commit > 1;
  DriverLock lock(may_batch ? statements.get() : nullptr);
  api::throw_kept_batch_failure();
  // Not where the process has the file open for reading: its commit would
  // fail, and each add says why.
  const bool batched = may_batch && (api::batch_waits_on(*statements) ||
                                     (!open_for_reading_here(file->path) &&
                                      api::begin_batch(*statements, file->options.adds_per_commit,
                                                             file->options.batch_wait)));
  give_record(record);
  ++epoch;
  // The add answers the record's number; a driver that answers none is
  // asked for it.
  auto number = static_cast<std::uint32_t>(change(op));
  if (number == 0) number = static_cast<std::uint32_t>(statements->run(Op::kRecordNumber).value);
  current = number;
  record.set_number(number);
  if (batched) api::count_batched_add(*statements);
  return number;
}

std::uint32_t Table::add(Record& record) { return state_->add_with(Op::kAdd, record); }
std::uint32_t Table::append(Record& record) { return state_->add_with(Op::kAppend, record); }

void Table::put(const Record& record) {
  if (record.number() == 0) throw std::invalid_argument("a record not added yet cannot be put");
  state_->must_write();
  DriverLock lock;
  state_->give_record(record);
  ++state_->epoch;
  if (state_->current == record.number()) {
    state_->change(Op::kPut, {}, record.number());
  } else {
    state_->current = record.number();
    state_->change(Op::kPutByNumber, {static_cast<std::intptr_t>(record.number())}, record.number());
  }
}

void Table::erase(const Record& record) { erase(record.number()); }

void Table::erase(std::uint32_t number) {
  state_->must_write();
  DriverLock lock;
  if (state_->current != number && !state_->read(Op::kGetByNumber, {static_cast<std::intptr_t>(number)})) {
    throw api::error_of(errc::kRecordNotFound, state_->file->path, state_->name);
  }
  ++state_->epoch;
  state_->current = 0;
  state_->change(Op::kDelete, {}, number);
}

void Table::clear() {
  state_->must_write();
  DriverLock lock;
  ++state_->epoch;
  state_->current = 0;
  state_->statements->run(Op::kEmpty);
}

std::optional<Record> Table::get(std::uint32_t number) const {
  return state_->read(Op::kGetByNumber, {static_cast<std::intptr_t>(number)});
}

std::optional<Record> Table::get(std::string_view key, const KeyValue& value) const {
  const int index = state_->key_index(key);
  DriverLock lock(DriverLock::kReading, *state_->statements);
  state_->fill_key(index, value, {.whole = true});
  return state_->read(Op::kGetByKey, {}, index);
}

Table File::table(std::string_view name) const {
  return Table(open_state(state_, api::table_key(name), std::nullopt));
}

Table File::create(std::string_view name, const Schema& schema, CreateOptions options) const {
  File self(state_);
  create_table(self, name, schema, options);
  Schema stored = schema;
  stored.table = api::ansi_to_utf8(api::table_key(name));
  return Table(open_state(state_, api::table_key(name), std::move(stored)));
}

}  // namespace v1
}  // namespace vlr

/*
 * Turns a table's definition (fields, memos, keys) into a byte stream cut into numbered pieces,
 * and back. One walk fixes the order of the stream and serves writing, checking and reading; the
 * stream object decides whether a value is stored, compared or replaced. The first conflict or
 * failed allocation stops the stream, after which values pass through unchanged and the loops end.
 * Reading then fills in what the stream does not hold, tests the result against the driver's
 * limits and frees everything if any step failed.
 */
#include "tables/definition.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "host/alloc.h"
#include "host/hosterror.h"
#include "host/recordlayout.h"
#include "pagefile/bytecoding.h"

namespace vlr::tables {
namespace {

constexpr int kOutOfMemory = host::to_int(host::HostError::kOutOfMemory);
constexpr std::uint32_t kWordMask = 0xFFFF;
constexpr std::uint8_t kBlobFlag = 0x04;
// All key flag bits but this one must agree in a check.
constexpr std::uint32_t kComparedKeyFlags = 0xFF & ~std::uint32_t{host::kKeyFlagHost4};
constexpr std::uint32_t kNotCompared = 0;
constexpr std::uint32_t kVersionPlain = 1;
constexpr std::uint32_t kVersionWithBlob = 2;
constexpr std::uint8_t kType11 = 11;  // shares the decimal's two bytes

enum class Mode { kWrite, kCheck, kRead };

// The stream over the pieces in one of the three modes. In write and check
// modes every primitive answers the value it was given, so the walk's
// assignments leave the table unchanged; in read mode it answers the
// stored value. A check compares the bits of `compared` only.
class DefinitionStream {
 public:
  DefinitionStream(Mode mode, DefinitionPieces& pieces) : mode_(mode), pieces_(pieces) {
    // The first piece is loaded at once because take() expects a filled buffer; writing starts
    // with an empty one.
    if (mode_ != Mode::kWrite) fetch_next();
  }

  bool reading() const { return mode_ == Mode::kRead; }
  // The check found a difference that counts, or reading failed.
  bool stopped() const { return result_ == kDefinitionConflict || result_ == kOutOfMemory; }
  int result() const { return result_; }
  // The first stopping result is kept, so later failures cannot hide the cause. A mere renaming
  // can still be replaced by a conflict.
  void fail(int result) {
    if (!stopped()) result_ = result;
  }

  std::uint32_t byte(std::uint32_t value, std::uint32_t compared = 0xFF) {
    return primitive(value, 1, compared & 0xFF);
  }
  std::uint32_t word(std::uint32_t value, std::uint32_t compared = kWordMask) {
    return primitive(value, 2, compared & kWordMask);
  }

  // Write: appends the text. Check: a different text yields
  // kDefinitionRenamed. Read: answers a new copy (nullptr when absent).
  char* text(char* value) {
    if (stopped()) return value;
    if (mode_ == Mode::kWrite) {
      put_text(value);
      return value;
    }
    bool absent = false;
    std::string stored = take_text(absent);
    if (mode_ == Mode::kCheck) {
      // An absent text matches only nullptr; an empty stored text does not match nullptr, nor an
      // absent one "".
      bool same = absent ? value == nullptr : value != nullptr && stored == value;
      // A renaming does not stop the walk, since a real conflict may still follow and must win.
      if (!same && result_ == kDefinitionSame) result_ = kDefinitionRenamed;
      return value;
    }
    return absent ? nullptr : copy(stored);
  }

  // Write mode: stores what the buffer holds as the last piece.
  void finish() {
    if (mode_ == Mode::kWrite) store_buffer();
  }

 private:
  std::uint32_t primitive(std::uint32_t value, int size, std::uint32_t compared) {
    if (stopped()) return value;
    if (mode_ == Mode::kWrite) {
      // Low byte first: the word 0x0123 is stored as 0x23, 0x01. Going byte by byte lets a word
      // straddle two pieces.
      for (int i = 0; i < size; ++i) put(static_cast<std::uint8_t>(value >> (8 * i)));
      return value;
    }
    std::uint32_t stored = 0;
    for (int i = 0; i < size; ++i) stored |= std::uint32_t{take()} << (8 * i);
    if (mode_ == Mode::kRead) return stored;
    // Only bits set in the mask count: with mask 0 any difference passes, yet the bytes are still
    // taken, which keeps the stream in step.
    if (((stored ^ value) & compared) != 0) result_ = kDefinitionConflict;
    return value;
  }

  // A text ends with a zero. As a text with content cannot start with one, a leading zero is free
  // to mark the special cases: 0, 1 for absent and 0, 0 for empty.
  void put_text(const char* value) {
    if (value == nullptr) {
      put(0);
      put(1);
    } else if (value[0] == '\0') {
      put(0);
      put(0);
    } else {
      for (const char* c = value; *c != '\0'; ++c) put(static_cast<std::uint8_t>(*c));
      put(0);
    }
  }

  std::string take_text(bool& absent) {
    std::uint8_t first = take();
    // A second byte follows a leading zero and must be taken here, or the next value would start
    // one byte early.
    if (first == 0) {
      absent = take() != 0;
      return {};
    }
    std::string text(1, static_cast<char>(first));
    for (std::uint8_t c = take(); c != 0; c = take()) text.push_back(static_cast<char>(c));
    return text;
  }

  // The copy comes from the host's allocator and belongs to the descriptor it is stored in;
  // free_definition releases it.
  char* copy(const std::string& text) {
    auto* out = static_cast<char*>(host::allocate(text.size() + 1));
    if (out == nullptr) {
      fail(kOutOfMemory);
      return nullptr;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
  }

  void put(std::uint8_t b) {
    // A full buffer is stored only when another byte arrives. A stream of exactly one piece size
    // thus gives one piece from finish() and no empty one after it.
    if (position_ == kDefinitionPieceSize) {
      store_buffer();
      position_ = 0;
    }
    buffer_[position_++] = b;
  }

  std::uint8_t take() {
    if (position_ == kDefinitionPieceSize) fetch_next();
    return buffer_[position_++];
  }

  // Leaves the position alone; put() resets it, and finish() has no further use for it.
  void store_buffer() {
    pieces_.store(static_cast<std::uint16_t>(handled_), buffer_, position_);
    ++handled_;
  }

  // A missing piece reads as zeros; so does the room after a short one.
  // A stream that runs on past the last piece number reads zeros too (so a
  // text without its end stops) and is refused.
  void fetch_next() {
    std::size_t length = 0;
    if (handled_ < kDefinitionPieceLimit) {
      length = pieces_.fetch(static_cast<std::uint16_t>(handled_), buffer_);
    } else {
      fail(kDefinitionConflict);
    }
    // Keeps the subtraction below from wrapping if a fetch reports more than a piece.
    length = std::min(length, kDefinitionPieceSize);
    std::memset(buffer_ + length, 0, kDefinitionPieceSize - length);
    ++handled_;
    position_ = 0;
  }

  Mode mode_;
  DefinitionPieces& pieces_;
  std::uint8_t buffer_[kDefinitionPieceSize] = {};
  // Index of the next byte in the buffer to write or take.
  std::size_t position_ = 0;
  // Pieces stored or fetched so far, which is also the number of the next one.
  std::uint32_t handled_ = 0;
  int result_ = kDefinitionSame;
};

bool is_decimal_type(std::uint32_t type) { return type == host::type::kDecimal || type == kType11; }
bool is_blob(const host::MemoDescriptor& memo) { return (memo.flags & kBlobFlag) != 0; }

// In a check this is compared as the first word, so a table with a BLOB conflicts at once with a
// stored definition without one.
std::uint32_t version_of(const host::OpenTable& table) {
  for (std::int32_t i = 0; i < table.memo_count; ++i) {
    if (is_blob(table.memos[i])) return kVersionWithBlob;
  }
  return kVersionPlain;
}

std::uint32_t as_word(std::int32_t value) { return static_cast<std::uint32_t>(value); }
// Words read back lie between 0 and 65535, so a count from the stream is never negative.
std::int32_t as_int(std::uint32_t value) { return static_cast<std::int32_t>(value); }

void walk_field(DefinitionStream& s, host::FieldDescriptor& field) {
  // The type comes first because it decides which extra values follow at the end of the field, and
  // later whether there is a picture to free.
  field.type = static_cast<std::uint8_t>(s.byte(field.type));
  field.offset = as_int(s.word(as_word(field.offset)));
  field.file_name = s.text(field.file_name);
  field.elements = as_int(s.word(as_word(field.elements)));
  field.total_size = as_int(s.word(as_word(field.total_size)));
  field.overlay = as_int(s.word(as_word(field.overlay)));
  field.item_number = as_int(s.word(as_word(field.item_number)));
  if (is_decimal_type(field.type)) {
    field.typed.decimal.decimals = static_cast<std::uint8_t>(s.byte(field.typed.decimal.decimals));
    field.typed.decimal.element_size =
        static_cast<std::uint8_t>(s.byte(field.typed.decimal.element_size));
  } else if (host::type::is_text(field.type)) {
    field.typed.text.element_size = as_int(s.word(as_word(field.typed.text.element_size)));
    field.typed.text.picture = s.text(field.typed.text.picture);
  }
}

void walk_memo(DefinitionStream& s, host::MemoDescriptor& memo) {
  memo.name = s.text(memo.name);
  memo.second_name = s.text(memo.second_name);
  // A BLOB's declared size is no limit on what it holds.
  std::uint32_t size_compared = is_blob(memo) ? kNotCompared : kWordMask;
  memo.size = as_int(s.word(as_word(memo.size), size_compared));
  // Flags are stored and read but not compared; a difference in BLOBs shows up only through the
  // version word.
  memo.flags = s.word(memo.flags, kNotCompared);
}

// The component's field as its position in the field list, from 0.
std::uint32_t field_position(const host::OpenTable& table, const host::KeyComponent& component) {
  // 65535 marks a component without a field. When reading, fresh components give this value too,
  // and it is ignored unless the stream has stopped.
  if (component.field == nullptr) return kWordMask;
  return static_cast<std::uint32_t>(component.field - table.fields);
}

void walk_component(DefinitionStream& s, host::OpenTable& table, host::KeyComponent& component) {
  std::uint32_t position = s.word(field_position(table, component));
  std::uint32_t descending = s.word(component.descending != 0 ? 1 : 0);
  if (!s.reading()) return;
  // A field count read from the stream is at most 65535, so the marker for no field is refused
  // here as well. The check must come before the position is used as an index.
  if (position >= as_word(table.field_count)) {
    s.fail(kDefinitionConflict);
    return;
  }
  component.field = &table.fields[position];
  component.descending = descending != 0 ? 1 : 0;
}

void walk_key(DefinitionStream& s, host::OpenTable& table, host::KeyDescriptor& key) {
  key.name = s.text(key.name);
  key.second_name = s.text(key.second_name);
  key.flags = static_cast<std::uint8_t>(s.byte(key.flags, kComparedKeyFlags));
  key.component_count = as_int(s.word(as_word(key.component_count)));
  // The components are made only now, as their count has just been read. The test for a stopped
  // stream keeps a half-read count from being used for an allocation.
  if (s.reading() && !s.stopped() && key.component_count > 0) {
    key.components = static_cast<host::KeyComponent*>(
        host::allocate_zeroed(sizeof(host::KeyComponent) * as_word(key.component_count)));
    if (key.components == nullptr) {
      // Count and pointer must agree, or the loop below and later users would index a null array.
      key.component_count = 0;
      s.fail(kOutOfMemory);
    }
  }
  for (std::int32_t i = 0; i < key.component_count && !s.stopped(); ++i) {
    walk_component(s, table, key.components[i]);
  }
}

// Read mode: arrays for the counts just read, zero-filled.
template <typename Descriptor>
void allocate_array(DefinitionStream& s, Descriptor*& array, std::int32_t& count) {
  // On every path out, the count is zero when the array is null. The zero filling matters too: if
  // the walk stops midway, the descriptors not reached hold null pointers that free_definition can
  // handle.
  array = nullptr;
  if (s.stopped() || count == 0) {
    count = 0;
    return;
  }
  array = static_cast<Descriptor*>(host::allocate_zeroed(sizeof(Descriptor) * as_word(count)));
  if (array == nullptr) {
    count = 0;
    s.fail(kOutOfMemory);
  }
}

void allocate_arrays(DefinitionStream& s, host::OpenTable& table) {
  host::FieldDescriptor* fields = nullptr;
  host::MemoDescriptor* memos = nullptr;
  host::KeyDescriptor* keys = nullptr;
  std::int32_t field_count = table.field_count;
  std::int32_t memo_count = table.memo_count;
  std::int32_t key_count = table.key_count;
  // Failing before the allocations makes all three come back empty, so excessive counts never
  // reach the allocator.
  if (key_count > host::driver_limit::kMostKeys || memo_count > host::driver_limit::kMostMemos) s.fail(kDefinitionConflict);
  allocate_array(s, fields, field_count);
  allocate_array(s, memos, memo_count);
  allocate_array(s, keys, key_count);
  // Earlier pointers in the table are overwritten, not released; they remain the caller's concern.
  table.fields = fields;
  table.field_count = field_count;
  table.memos = memos;
  table.memo_count = memo_count;
  table.keys = keys;
  table.key_count = key_count;
}

// The one walk over the stream layout, in every mode.
void walk(DefinitionStream& s, host::OpenTable& table) {
  // The version is worked out from the table even when reading, so its memo count and memo array
  // must agree on entry.
  std::uint32_t version = s.word(version_of(table));
  if (s.reading() && version != kVersionPlain && version != kVersionWithBlob) {
    s.fail(kDefinitionConflict);
  }
  table.record_length = as_int(s.word(as_word(table.record_length)));
  table.field_count = as_int(s.word(as_word(table.field_count)));
  table.memo_count = as_int(s.word(as_word(table.memo_count)));
  table.key_count = as_int(s.word(as_word(table.key_count)));
  // Must come after the four counts and before the loops, which index the new arrays.
  if (s.reading()) allocate_arrays(s, table);
  for (std::int32_t i = 0; i < table.field_count && !s.stopped(); ++i) {
    walk_field(s, table.fields[i]);
  }
  for (std::int32_t i = 0; i < table.memo_count && !s.stopped(); ++i) {
    walk_memo(s, table.memos[i]);
  }
  // Keys come last because their components point into the field array, which has to exist by
  // then.
  for (std::int32_t i = 0; i < table.key_count && !s.stopped(); ++i) {
    walk_key(s, table, table.keys[i]);
  }
}

// Answers nullptr both for a null text and for a failed allocation; the caller tells them apart by
// looking at the source.
char* copy_text(const char* text) {
  if (text == nullptr) return nullptr;
  std::size_t size = std::strlen(text) + 1;
  auto* out = static_cast<char*>(host::allocate(size));
  if (out != nullptr) std::memcpy(out, text, size);
  return out;
}

// Read mode: what the stream does not hold. A field read back has no
// external name, so its label is the name it has in the file.
int complete(host::OpenTable& table) {
  for (std::int32_t i = 0; i < table.field_count; ++i) {
    host::FieldDescriptor& field = table.fields[i];
    field.label = copy_text(field.file_name);
    field.external_name = copy_text("");
    field.no_external_name = 1;
    // A null label is an error only if there was a name to copy; the external name is a copy of an
    // empty text, so null there always means failure.
    if ((field.file_name != nullptr && field.label == nullptr) || field.external_name == nullptr) {
      return kOutOfMemory;
    }
  }
  for (std::int32_t i = 0; i < table.key_count; ++i) {
    host::KeyDescriptor& key = table.keys[i];
    // Keys point back at this very table object, so it must not be moved or copied to another
    // address afterwards.
    key.owner = &table;
    key.position = i;
    key.number_in_file = i;
  }
  return 0;
}

std::uint32_t entry_key_part(const host::KeyDescriptor& key) {
  // A key on fields of 4 and 20 bytes that allows duplicates takes 5 + 4 + 20 + 4 = 33 bytes.
  std::uint32_t length = 5;  // table number and key number
  for (std::int32_t i = 0; i < key.component_count; ++i) {
    length += as_word(key.components[i].field->total_size);
  }
  if ((key.flags & host::kKeyFlagDuplicates) != 0) length += 4;
  return length;
}

// Whether the driver can serve what was read: the limits attach applies,
// every field inside the record, key components on single fields.
bool servable(const host::OpenTable& table) {
  if (table.record_length > host::driver_limit::kLargestRecord) return false;
  for (std::int32_t i = 0; i < table.field_count; ++i) {
    const host::FieldDescriptor& field = table.fields[i];
    // Summed in 64 bits so the addition cannot overflow. In a record of 15 bytes, a field at
    // offset 10 with size 5 just fits and one with size 6 is refused.
    if (std::int64_t{field.offset} + field.total_size > table.record_length) return false;
  }
  for (std::int32_t i = 0; i < table.memo_count; ++i) {
    if (table.memos[i].size > host::driver_limit::kLargestMemo) return false;
  }
  for (std::int32_t i = 0; i < table.key_count; ++i) {
    const host::KeyDescriptor& key = table.keys[i];
    for (std::int32_t c = 0; c < key.component_count; ++c) {
      // Element counts of 0 and 1 both pass as single fields.
      if (key.components[c].field->elements >= 2) return false;
    }
    if (entry_key_part(key) > static_cast<std::uint32_t>(kMaxKeyPart)) return false;
  }
  return true;
}

}  // namespace

void PieceList::store(std::uint16_t number, const std::uint8_t* bytes, std::size_t length) {
  // Storing piece 3 first leaves 0 to 2 empty; fetching those gives length 0, which the stream
  // reads as zeros.
  if (pieces.size() <= number) pieces.resize(std::size_t{number} + 1);
  pieces[number].assign(bytes, bytes + length);
}

std::size_t PieceList::fetch(std::uint16_t number, std::uint8_t* out) {
  if (number >= pieces.size()) return 0;
  const std::vector<std::uint8_t>& piece = pieces[number];
  std::size_t length = std::min(piece.size(), kDefinitionPieceSize);
  std::memcpy(out, piece.data(), length);
  return length;
}

// The table is not const only because the walk is shared with reading; writing leaves it as it
// was.
void write_definition(host::OpenTable& table, DefinitionPieces& pieces) {
  DefinitionStream s(Mode::kWrite, pieces);
  walk(s, table);
  // Without this the bytes since the last full piece would be lost.
  s.finish();
}

// Answers same, renamed when only texts differ, or conflict. The walk follows the table's own
// counts and types, and a differing count conflicts before any descriptor is compared.
int check_definition(host::OpenTable& table, DefinitionPieces& pieces) {
  DefinitionStream s(Mode::kCheck, pieces);
  walk(s, table);
  return s.result();
}

int read_definition(host::OpenTable& table, DefinitionPieces& pieces) {
  // Kept because the walk overwrites the length and free_definition does not reset it; a failed
  // read puts it back.
  std::int32_t record_length = table.record_length;
  DefinitionStream s(Mode::kRead, pieces);
  walk(s, table);
  int result = s.result() == kDefinitionRenamed ? kDefinitionSame : s.result();
  // Completing comes before the limits test, and both need a full walk, since the test follows the
  // field pointers of the key components.
  if (result == kDefinitionSame) result = complete(table);
  if (result == kDefinitionSame && !servable(table)) result = kDefinitionConflict;
  if (result != kDefinitionSame) {
    free_definition(table);
    table.record_length = record_length;
  }
  return result;
}

// Frees the texts and components before the arrays that hold their pointers. Clearing pointers and
// counts at the end leaves an empty table whose freed descriptors can no longer be reached through
// it.
void free_definition(host::OpenTable& table) {
  for (std::int32_t i = 0; i < table.field_count; ++i) {
    host::FieldDescriptor& field = table.fields[i];
    host::release(field.file_name);
    host::release(field.label);
    host::release(field.external_name);
    // The picture is filled in for text types only, so the type must still be intact here.
    if (host::type::is_text(field.type)) host::release(field.typed.text.picture);
  }
  for (std::int32_t i = 0; i < table.memo_count; ++i) {
    host::MemoDescriptor& memo = table.memos[i];
    host::release(memo.name);
    host::release(memo.second_name);
    host::release(memo.buffer);
  }
  for (std::int32_t i = 0; i < table.key_count; ++i) {
    host::KeyDescriptor& key = table.keys[i];
    host::release(key.name);
    host::release(key.second_name);
    // Only the component array is freed; the fields its entries point to belong to the table's
    // field array.
    host::release(key.components);
  }
  host::release(table.fields);
  host::release(table.memos);
  host::release(table.keys);
  table.fields = nullptr;
  table.memos = nullptr;
  table.keys = nullptr;
  table.field_count = 0;
  table.memo_count = 0;
  table.key_count = 0;
}

tree::OwnedRecord definition_piece_record(std::uint32_t table_number, std::uint16_t number,
                                    const std::uint8_t* bytes, std::size_t length) {
  tree::OwnedRecord record(pagefile::new_record(kDefinitionKeyLength, static_cast<std::uint32_t>(length)));
  std::uint8_t* key = record->bytes();
  pagefile::put32_be(key, table_number);
  key[4] = REC_DEFINITION;
  // With the low byte first, key order is not piece order: piece 256 (0, 1) sorts before piece 1
  // (1, 0). Pieces therefore have to be looked up by number, not walked in tree order.
  key[5] = static_cast<std::uint8_t>(number);  // little-endian
  key[6] = static_cast<std::uint8_t>(number >> 8);
  // With length 0 the source is not touched, so a bare key for a lookup can be made with a null
  // pointer.
  if (length != 0) std::memcpy(record->data(), bytes, length);
  return record;
}

}  // namespace vlr::tables

// A record of a table, held by the program: its bytes as the table lays
// them out, its memos and BLOBs, and its record number. Fields and memos
// are reached by name, case aside: rec["NAME"].as_string(). Text is UTF-8
// here and Windows-1252 in the file; a character that set lacks is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vellanor/export.h"
#include "vellanor/schema.h"
#include "vellanor/value.h"

namespace vlr {
inline namespace v1 VLR_PUBLIC {

class Record;

// A field (or one element of an array field), a memo or a BLOB of a record.
class ConstFieldRef {
 public:
  const std::string& name() const;
  // The field's type; for a memo or BLOB kMemoReference or kBlobReference.
  FieldType type() const;
  bool is_memo() const { return memo_ >= 0; }
  // The number of elements: 1 unless the field is an array.
  std::size_t size() const;
  ConstFieldRef operator[](std::size_t element) const;

  // Whole numbers: the integer types, BOOL, a DATE as yyyymmdd, a TIME as
  // its stored number, a DECIMAL without decimals.
  std::int64_t as_int() const;
  // Any number, a DECIMAL included.
  double as_double() const;
  bool as_bool() const;
  // Text fields and text memos without their padding; numbers written out
  // (a DECIMAL exactly); a date as 2026-12-22; a time as 09:30:00.25; a
  // stored number that is no date or time (20261345 in a DATE) as that
  // number. A binary memo or a BLOB gives its bytes as they are.
  std::string as_string() const;
  // Nothing for the value 0, which stands for no date or no time; throws
  // std::out_of_range for a stored number that is no date (years 1 to
  // 9999) or no time.
  std::optional<Date> as_date() const;
  std::optional<Time> as_time() const;
  // The bytes as stored in the record, or a memo's or BLOB's content.
  std::span<const std::byte> as_bytes() const;
  // The value in the form of its type (what a dict of the record holds); a
  // stored number that is no date or time is that whole number.
  Value value() const;

 protected:
  friend class Record;
  friend class FieldRef;
  ConstFieldRef(const Record* record, int item, int memo, int element)
      : record_(record), item_(item), memo_(memo), element_(element) {}

  const Record* record_;
  int item_;     // the field's item number, 0 for a memo
  int memo_;     // the memo's position, -1 for a field
  int element_;  // -1 for the whole field
};

class FieldRef : public ConstFieldRef {
 public:
  FieldRef operator[](std::size_t element) const;
  // Sets the field from a value of a fitting kind; a number out of the
  // field's range is std::out_of_range, a text too long std::length_error.
  void set(const Value& value) const;
  const FieldRef& operator=(const Value& value) const {
    set(value);
    return *this;
  }
  FieldRef& operator=(const FieldRef&) = delete;
  // Sets the stored bytes (at most the field's size; a shorter value is
  // padded as clearing would), or a memo's or BLOB's content.
  void set_bytes(std::span<const std::byte> bytes) const;
  // The cleared value: spaces for a STRING, zero otherwise, no content for
  // a memo or BLOB.
  void clear() const;

 private:
  friend class Record;
  FieldRef(Record* record, int item, int memo, int element) : ConstFieldRef(record, item, memo, element) {}
  Record* writable() const { return const_cast<Record*>(record_); }
};

class Record {
 public:
  struct Shape;  // the library's own: the table's layout

  FieldRef operator[](std::string_view name);
  ConstFieldRef operator[](std::string_view name) const;
  bool has(std::string_view name) const;

  // The record number the table gave it; 0 until it is added.
  std::uint32_t number() const { return number_; }
  // The names of the fields that hold values of their own (not groups and
  // not overlays), then the memos and BLOBs: what a dict of it holds.
  std::vector<std::string> names() const;
  std::span<const std::byte> bytes() const;

  explicit Record(std::shared_ptr<const Shape> shape);
  const Shape& shape() const { return *shape_; }
  // The record's bytes as the file keeps them, each field where the
  // table's layout places it (Table::layout); text in Windows-1252.
  std::vector<std::uint8_t>& raw() { return bytes_; }
  const std::vector<std::uint8_t>& raw() const { return bytes_; }
  // The content of each memo and BLOB, in the schema's order, as the file
  // keeps it: a text memo in Windows-1252 without trailing spaces. A text
  // memo takes at most its size; what is longer is cut when it is written.
  std::vector<std::string>& memos() { return memos_; }
  const std::vector<std::string>& memos() const { return memos_; }
  void set_number(std::uint32_t number) { number_ = number; }

 private:
  std::shared_ptr<const Shape> shape_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::string> memos_;  // content as stored: text in Windows-1252
  std::uint32_t number_ = 0;
};

}  // namespace v1
}  // namespace vlr

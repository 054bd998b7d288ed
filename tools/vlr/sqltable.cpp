/*
 * Turns a table's shape into SQL columns and indexes, and a column's value in one record into a
 * value SQL can take. sql_table comes first: its columns keep pointers into the shape's fields, so
 * the shape must outlive the SqlTable and its field list must not change. Index parts hold
 * positions in the table's column list, and entry_condition uses them to find names and types
 * again. sql_value goes back from a column to its memo or field and mostly parses the text that
 * field_value shows.
 */
#include "sqltable.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "fieldcodes.h"
#include "fieldtext.h"

namespace vlrtool {
namespace {

constexpr const char* kRecordColumn = "record";

// Types that is_whole_number accepts never reach the switch, and a type without a case becomes a
// blob, so its bytes go out unconverted.
SqlType type_of(const FieldColumn& f) {
  if (vlr::api::is_whole_number(f.type)) return SqlType::kInteger;
  switch (f.type) {
    case field_code::kFloat:
    case field_code::kDouble: return SqlType::kReal;
    case field_code::kDecimal: return SqlType::kDecimal;
    case field_code::kDate: return SqlType::kDate;
    case field_code::kTime: return SqlType::kTime;
    case field_code::kString:
    case field_code::kCString:
    case field_code::kPString: return SqlType::kText;
    case field_code::kBoolean: return SqlType::kBoolean;
    default: return SqlType::kBlob;
  }
}

int text_length(const FieldColumn& f) {
  if (f.type == field_code::kString) return f.element_size;
  // The length byte in front takes one byte and can count no further than 255, so a field of 300
  // bytes still gives 255.
  if (f.type == field_code::kPString) return std::min(f.element_size - 1, 255);
  return f.element_size - 1;
}

SqlColumn field_column(const FieldColumn& f, std::size_t value) {
  SqlColumn c;
  c.name = f.value_name(value);
  c.type = type_of(f);
  c.field = &f;
  c.value = value;
  c.host_type = f.type;
  if (c.type == SqlType::kText) c.length = text_length(f);
  // Two digits fit in a byte, less the half byte the sign takes: 5 bytes give a precision of 9.
  if (c.type == SqlType::kDecimal) c.precision = f.element_size * 2 - 1, c.scale = f.decimals;
  return c;
}

// The record number's column: "record", or a name no column has.
std::string record_column_name(const TableShape& shape) {
  std::set<std::string> taken;
  // SQLite compares column names without regard to ASCII case, so a field called Record must count
  // as taking "record". Bytes outside a to z stay as they are.
  auto folded = [](std::string name) {
    for (char& ch : name) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
    return name;
  };
  for (const FieldColumn& f : shape.fields) {
    // Overlays count here even when sql_table leaves them out, so the record column may avoid a
    // name that no SQL column ends up with.
    for (std::size_t v = 0; v < f.values(); ++v) taken.insert(folded(f.value_name(v)));
  }
  for (const MemoColumn& m : shape.memos) taken.insert(folded(m.name));
  std::string name = kRecordColumn;
  while (taken.count(folded(name)) != 0) name = "_" + name;
  return name;
}

// The column is a position in shape.fields, as in KeyPart, not a position in the SQL table's
// columns.
bool used_by_a_key(const TableShape& shape, std::size_t column) {
  for (const KeyShape& key : shape.keys) {
    for (const KeyPart& part : key.parts) {
      for (int c : part.columns) {
        if (static_cast<std::size_t>(c) == column) return true;
      }
    }
  }
  return false;
}

}  // namespace

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // The name a"b comes out as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

SqlTable sql_table(const std::string& name, const TableShape& shape, bool bytewise) {
  SqlTable table;
  table.name = name;
  table.bytewise = bytewise;
  SqlColumn record;
  record.name = record_column_name(shape);
  record.type = SqlType::kRecordNumber;
  table.columns.push_back(record);
  // Maps a field's position to its first SQL column, with -1 for a field left out. Overlays that a
  // key names are kept, so the lookup for key parts below finds no -1.
  std::vector<int> first_column(shape.fields.size(), -1);
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    const FieldColumn& f = shape.fields[i];
    if (f.overlay && !used_by_a_key(shape, i)) continue;
    // Must be read before the values are added. After the record number in column 0, an array of
    // three values starts at 1 and the next field at 4.
    first_column[i] = static_cast<int>(table.columns.size());
    for (std::size_t v = 0; v < f.values(); ++v) table.columns.push_back(field_column(f, v));
  }
  for (std::size_t m = 0; m < shape.memos.size(); ++m) {
    SqlColumn c;
    c.name = shape.memos[m].name;
    c.type = shape.memos[m].binary || shape.memos[m].blob ? SqlType::kBlob : SqlType::kText;
    c.memo = static_cast<int>(m);
    table.columns.push_back(c);
  }
  for (const KeyShape& key : shape.keys) {
    if (key.parts.empty()) continue;  // declared without components: nothing to index
    SqlIndex index;
    index.key = key.name;
    index.unique = key.unique;
    index.omits_empty = key.omits_empty;
    for (const KeyPart& part : key.parts) {
      // A part that names a group gives one index part per member, in order, each with the
      // direction of the whole part.
      for (int c : part.columns) {
        // A key part uses the first value of a repeated field.
        const int column = first_column[static_cast<std::size_t>(c)];
        const bool text = table.columns[static_cast<std::size_t>(column)].type == SqlType::kText;
        index.parts.push_back({column, part.descending, key.no_case && text});
      }
    }
    table.indexes.push_back(std::move(index));
  }
  return table;
}

// The terms are joined by OR because one part that is not empty is enough for an entry. A text A
// and a date B give "A" <> '' OR "B" IS NOT NULL.
std::string entry_condition(const SqlTable& table, const SqlIndex& index, NameWriter writer) {
  std::string condition;
  for (const SqlIndexPart& part : index.parts) {
    const SqlColumn& c = table.columns[static_cast<std::size_t>(part.column)];
    if (!condition.empty()) condition += " OR ";
    const std::string name = writer(c.name);
    // sql_value leaves an empty date or time NULL, so the test for NULL is the test for empty.
    if (c.nullable()) {
      condition += name + " IS NOT NULL";
    } else if (c.type == SqlType::kText) {
      condition += name + " <> ''";
    } else if (c.type == SqlType::kBoolean) {
      condition += name;
    } else {
      condition += name + " <> 0";
    }
  }
  return condition;
}

std::string sql_value(const vlr::Record& record, const SqlColumn& column, const TextCodec& codec, SqlValue& value) {
  // Clears what an earlier call left, and makes NULL the result of a path that sets no kind.
  value = SqlValue{};
  if (column.type == SqlType::kRecordNumber) {
    value.kind = SqlValue::kInteger;
    value.integer = record.number();
    return {};
  }
  if (column.memo >= 0) {
    value.text = record.memos()[static_cast<std::size_t>(column.memo)];
    value.kind = column.type == SqlType::kBlob ? SqlValue::kBlob : SqlValue::kText;
    if (value.kind == SqlValue::kText) value.text = codec.out(value.text);
    return {};
  }
  FieldValue shown = field_value(*column.field, column.value, record.raw().data());
  // Blob columns are excepted because they take the record's own bytes below, not their shown
  // form.
  if (shown.kind == FieldValue::kSpecial && shown.text.rfind("0x", 0) == 0 && column.type != SqlType::kBlob) {
    // Bytes no number or date can say go as the text that shows them.
    value.kind = SqlValue::kText;
    value.text = std::move(shown.text);
    return {};
  }
  switch (column.type) {
    case SqlType::kInteger:
      value.kind = SqlValue::kInteger;
      value.integer = std::strtoll(shown.text.c_str(), nullptr, 10);
      return {};
    case SqlType::kBoolean:
      value.kind = SqlValue::kInteger;
      value.integer = shown.text == "true" ? 1 : 0;
      return {};
    case SqlType::kReal:
      value.kind = SqlValue::kReal;
      value.real = std::strtod(shown.text.c_str(), nullptr);
      // SQLite turns a NaN bound as a number into NULL, so it goes as text to stay distinct from
      // an absent value.
      if (std::isnan(value.real)) value.kind = SqlValue::kText, value.text = "NaN";
      return {};
    case SqlType::kDecimal:
      value.kind = SqlValue::kText;
      // The digits stay text because a double would round the longer decimals.
      value.text = shown.text;
      return {};
    case SqlType::kDate:
    case SqlType::kTime:
      if (shown.kind == FieldValue::kSpecial) {
        // A stored number that is no date or time goes as the number shown.
        value.kind = SqlValue::kInteger;
        value.integer = std::strtoll(shown.text.c_str(), nullptr, 10);
        return {};
      }
      if (shown.kind == FieldValue::kNothing) return {};
      value.kind = SqlValue::kText;
      value.text = shown.text;
      return {};
    case SqlType::kText:
      value.kind = SqlValue::kText;
      value.text = codec.out(shown.text);
      return {};
    default:
      value.kind = SqlValue::kBlob;
      // With offsets 10 and 18 and an element size of 8, value 1 copies bytes 18 to 25 of the
      // record.
      value.text.assign(reinterpret_cast<const char*>(record.raw().data()) + column.field->offsets[column.value],
                        static_cast<std::size_t>(column.field->element_size));
      return {};
  }
}

}  // namespace vlrtool

/*
 * Builds one schema value, with fields, memos and keys, as plain data with nothing checked here.
 * Laying it out with Layout is what tests it, so its order and names follow Layout's rules: an
 * overlay comes after the field it covers in the same group, and no two fields share a name.
 */
#include "api/schema_testing.h"

namespace vlr::api::testing {

using vlr::Field;
using vlr::FieldType;
using vlr::Key;
using vlr::Memo;
using vlr::MemoKind;

vlr::Schema every_kind_schema() {
  vlr::Schema s;
  s.table = "EVERYTHING";
  s.collation = "WESTERN";
  // ADDRESS shows how nesting adds up: STREET takes 30 bytes and PLACE 6 + 20 = 26, so ADDRESS is
  // 56 long. ZIP_AREA starts at PLACE's offset, 30 bytes in, and adds nothing.
  s.fields = {
      {.name = "ID", .type = FieldType::kLong},
      {.name = "ID_LOW", .type = FieldType::kShort, .over = "ID"},
      {.name = "FLAG", .type = FieldType::kBool, .over = "ID"},
      {.name = "SMALL", .type = FieldType::kByte},
      {.name = "COUNT", .type = FieldType::kShort},
      {.name = "UCOUNT", .type = FieldType::kUShort},
      {.name = "BORN", .type = FieldType::kDate},
      {.name = "AT", .type = FieldType::kTime},
      {.name = "ULONGS", .type = FieldType::kULong, .dimensions = {3}},
      {.name = "WEIGHT", .type = FieldType::kFloat},
      {.name = "RATE", .type = FieldType::kDouble},
      {.name = "PRICE", .type = FieldType::kDecimal, .size = 6, .decimals = 2},
      {.name = "NAME", .type = FieldType::kString, .size = 20, .picture = "@s20"},
      {.name = "CODE", .type = FieldType::kCString, .size = 8},
      {.name = "TAG", .type = FieldType::kPString, .size = 6},
      {.name = "ADDRESS",
       .type = FieldType::kGroup,
       .members = {{.name = "STREET", .type = FieldType::kString, .size = 30},
                   {.name = "PLACE",
                    .type = FieldType::kGroup,
                    .members = {{.name = "ZIP", .type = FieldType::kString, .size = 6},
                                {.name = "TOWN", .type = FieldType::kString, .size = 20}}},
                   {.name = "ZIP_AREA", .type = FieldType::kString, .size = 2, .over = "PLACE"}}},
      {.name = "GRID", .type = FieldType::kGroup, .dimensions = {2, 2},
       .members = {{.name = "CELL", .type = FieldType::kShort}}},
      {.name = "NOTE_REF", .type = FieldType::kMemoReference, .over = "SMALL"},
      {.name = "PHOTO_REF", .type = FieldType::kBlobReference, .over = "SMALL"},
  };
  // A memo may not share a name with a field, which is why NOTES and NOTE_REF differ. Size 0 is
  // within the accepted range.
  s.memos = {
      {.name = "NOTES", .kind = MemoKind::kMemo, .size = 600},
      {.name = "RAW", .kind = MemoKind::kMemo, .size = 40, .binary = true, .second_name = "RAW_BYTES"},
      {.name = "PHOTO", .kind = MemoKind::kBlob, .size = 0, .binary = true},
      {.name = "TEXTBLOB", .kind = MemoKind::kBlob, .size = 0},
  };
  // The second value of a component marks it descending. BY_WHATEVER has no components because a
  // run-time key must be declared without them, and it must also be on demand.
  s.keys = {
      {.name = "BY_ID", .components = {{"ID"}}},
      {.name = "BY_NAME", .components = {{"NAME"}, {"ID", true}}, .duplicates = true, .case_insensitive = true},
      {.name = "BY_CODE", .components = {{"CODE"}}, .omit_empty = true, .second_name = "CODES"},
      {.name = "BY_PRICE", .components = {{"PRICE", true}}, .duplicates = true, .on_demand = true},
      {.name = "BY_MARKS", .components = {{"BORN"}, {"AT"}}, .duplicates = true, .host_bit_3 = true,
       .host_bit_4 = true},
      {.name = "BY_WHATEVER", .on_demand = true, .run_time = true},
  };
  return s;
}

}  // namespace vlr::api::testing

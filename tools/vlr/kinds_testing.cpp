#include "kinds_testing.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "entry/driver.h"
#include "host/blocks.h"
#include "host/recordlayout.h"

using host::Op;

namespace vlrtool::testing {
namespace {

constexpr std::intptr_t kReadWrite = 0x42;
constexpr std::uint8_t kOptionOemText = 0x20;
// A key flag of the host's that the driver only stores and hands back; the
// tool's declaration of the table must keep it, or the open fails with 47.
constexpr std::uint32_t kKeyHostBit3 = 0x08;

// Where each field lies in the KINDS record.
enum Offset : std::int32_t {
  // The fields are packed without padding, each offset being the previous one plus that field's
  // size: the single byte at 4 puts the next field at 5, and the 12-byte text at 37 puts kCode at
  // 49. Resizing a field shifts the offsets after it.
  kId = 0, kByte = 4, kShort = 5, kUShort = 7, kULong = 9, kFloat = 13, kDouble = 17, kAmount = 25,
  kBorn = 29, kAt = 33, kName = 37, kCode = 49, kTag = 57, kScores = 63, kStreet = 75, kZip = 91,
  kLength = 96,
};

// Uses memcpy because packed offsets such as 5 or 17 are not aligned for T. The width written is
// that of T, so the argument's type must have exactly the field's size.
template <typename T>
void put(std::uint8_t* record, std::int32_t at, T value) {
  std::memcpy(record + at, &value, sizeof value);
}

// Fills the whole field with pad first, then copies at most size bytes, so a short text is padded
// and a long one is cut: "ada" in 12 bytes becomes three letters and nine spaces.
void put_text(std::uint8_t* record, std::int32_t at, std::size_t size, const std::string& text, char pad) {
  std::memset(record + at, pad, size);
  std::memcpy(record + at, text.data(), std::min(size, text.size()));
}

struct Kinds {
  std::int32_t id;
  std::uint8_t byte;
  std::int16_t short_value;
  std::uint16_t ushort_value;
  std::uint32_t ulong_value;
  float float_value;
  double double_value;
  std::uint8_t amount[4];  // decimal(7,2)
  std::uint32_t born, at;
  std::string name, code, tag;  // Windows-1252
  std::int32_t scores[3];
  std::string street, zip;
  std::string notes, raw, photo;
};

int add(program::DeclaredFile& file, const Kinds& k) {
  if (int error = file.run(Op::kClear, {}, {0}).error; error != 0) return error;
  std::uint8_t* r = file.record();
  put(r, kId, k.id);
  put(r, kByte, k.byte);
  put(r, kShort, k.short_value);
  put(r, kUShort, k.ushort_value);
  put(r, kULong, k.ulong_value);
  put(r, kFloat, k.float_value);
  put(r, kDouble, k.double_value);
  std::memcpy(r + kAmount, k.amount, 4);
  put(r, kBorn, k.born);
  put(r, kAt, k.at);
  put_text(r, kName, 12, k.name, ' ');
  put_text(r, kCode, 8, k.code, '\0');
  std::memset(r + kTag, 0, 6);
  r[kTag] = static_cast<std::uint8_t>(k.tag.size());
  std::memcpy(r + kTag + 1, k.tag.data(), k.tag.size());
  for (int i = 0; i < 3; ++i) put(r, kScores + 4 * i, k.scores[i]);
  put_text(r, kStreet, 16, k.street, ' ');
  put_text(r, kZip, 5, k.zip, ' ');
  put_text(reinterpret_cast<std::uint8_t*>(file.memo(0)->buffer), 0, 100, k.notes, ' ');
  put_text(reinterpret_cast<std::uint8_t*>(file.memo(1)->buffer), 0, 16, k.raw, ' ');
  if (!k.photo.empty()) {
    const auto last = static_cast<std::intptr_t>(k.photo.size()) - 1;
    if (int error = file.run(Op::kBlobPutSlice, {k.photo}, {3, 0, last}).error; error != 0) return error;
  }
  return file.run(Op::kAdd).error;
}

}  // namespace

program::FileDeclaration kinds_declaration(const std::string& path, const std::string& table, bool oem) {
  program::FileDeclaration d(path + "\\!" + table);
  d.option_bits(static_cast<std::uint8_t>(kOptionCreate | (oem ? kOptionOemText : 0)));
  const int id = d.field({.label = "ID", .type = host::type::kLong});
  d.field({.label = "B", .type = host::type::kByte, .element_size = 1});
  d.field({.label = "S", .type = host::type::kShort, .element_size = 2});
  d.field({.label = "US", .type = host::type::kUnsignedShort, .element_size = 2});
  d.field({.label = "UL", .type = host::type::kUnsignedLong});
  d.field({.label = "F", .type = host::type::kFloat});
  d.field({.label = "D", .type = host::type::kDouble, .element_size = 8});
  d.field({.label = "AMOUNT", .type = host::type::kDecimal, .element_size = 4, .decimals = 2});
  const int born = d.field({.label = "BORN", .type = host::type::kDate});
  d.field({.label = "AT", .type = host::type::kTime});
  const int name = d.field({.label = "NAME", .type = host::type::kString, .element_size = 12});
  d.field({.label = "CODE", .type = host::type::kCString, .element_size = 8});
  d.field({.label = "TAG", .type = host::type::kPString, .element_size = 6});
  d.field({.label = "SCORES", .type = host::type::kLong, .dimensions = {3}});
  d.begin_group("ADDR");
  d.field({.label = "STREET", .type = host::type::kString, .element_size = 16});
  const int zip = d.field({.label = "ZIP", .type = host::type::kString, .element_size = 5});
  d.end_group();
  d.field({.label = "LINE", .type = host::type::kString, .element_size = 21, .offset = kStreet});
  d.key({.name = "BY_ID", .components = {program::ascending(id)}});
  d.key({.name = "BY_NAME", .components = {program::ascending(name)},
         .flags = kKeyDuplicates | kKeyNoCase | kKeyHostBit3});
  d.key({.name = "BY_ZIP", .components = {program::descending(zip), program::ascending(born)}, .flags = kKeyDuplicates});
  d.memo({.name = "NOTES", .size = 100});
  d.memo({.name = "RAW", .size = 16, .flags = kMemoBinary});
  d.memo({.name = "PHOTO", .size = 0, .flags = kMemoBlob | kMemoBinary});
  return d;
}

int make_kinds_table(const std::string& path, const std::string& table, bool with_records, bool oem,
                     const std::string& owner) {
  vlr::entry::vlr_library_start();
  int error = 0;
  {
    program::FileDeclaration declaration = kinds_declaration(path, table, oem);
    if (!owner.empty()) declaration.owner(owner);
    program::DeclaredFile file(declaration);
    error = file.run(Op::kCreate).error;
    if (error == 0) error = file.run(Op::kOpen, {}, {kReadWrite}).error;
    const std::vector<Kinds> records = {
        {1, 255, -32768, 65535, 4294967295u, 1.5f, -0.1, {0xF1, 0x23, 0x45, 0x67}, 20240229, 8640000,
         "Zo\xEB", "c-1", "t\x80", {1, -2, 3}, "1 Main St", "10001", "Line one\nline \"two\"",
         std::string("\x00\x01 \xFF", 4), std::string("\x89PNG", 4)},
        {2, 0, 0, 0, 0, std::numeric_limits<float>::infinity(), std::nan(""), {0, 0, 0, 0}, 0, 0, "", "", "",
         {0, 0, 0}, "", "", "", "", ""},
        {3, 7, 32767, 1, 1, 3.4028235e38f, 5e-324, {0x09, 0x99, 0x99, 0x99}, 10101, 1, "ada", "", "x",
         {-2147483647 - 1, 2147483647, 0}, "2 High St", "SW1", "", "", std::string("\x00", 1)},
    };
    for (std::size_t i = 0; error == 0 && with_records && i < records.size(); ++i) error = add(file, records[i]);
  }
  vlr::entry::vlr_library_end();
  return error;
}

}  // namespace vlrtool::testing

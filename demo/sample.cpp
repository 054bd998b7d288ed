/*
 * Writes the sample file one table after the other. Each table pairs a declaration with a function
 * that fills the raw record buffer at fixed offsets, so the two must change together. The order is
 * create, open, then clear, fill and add for each row. The first host error ends the work and is
 * returned, which can leave a partly written file.
 */
#include "sample.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/blocks.h"
#include "program/declare.h"

using host::Op;

namespace demo {
namespace {

constexpr std::intptr_t kReadWrite = 0x42;

struct Person {
  std::int32_t id;
  const char* name;
  const char* city;
  std::uint32_t born;  // yyyymmdd
  const char* notes;
  std::string photo;
};

struct City {
  const char* code;
  const char* name;
  std::uint32_t population;
};

// Fills a fixed-width text field: blanks first, then the text without its terminator. Ada in 20
// bytes gives 3 letters and 17 blanks; a longer text is cut at size.
void put_text(std::uint8_t* at, std::size_t size, const char* text) {
  std::memset(at, ' ', size);
  std::memcpy(at, text, std::min(size, std::strlen(text)));
}

}  // namespace

// The fields give the layout ID at 0, NAME at 4, CITY at 24 and BORN at 36, which add_person
// relies on. The order of the keys matters too, since the demo's listing picks them by position.
program::FileDeclaration people_declaration(const std::string& path) {
  program::FileDeclaration d(path + "\\!PEOPLE");
  d.option_bits(kOptionCreate);
  d.field({.label = "ID"});
  d.field({.label = "NAME", .type = host::type::kString, .element_size = 20});
  d.field({.label = "CITY", .type = host::type::kString, .element_size = 12});
  d.field({.label = "BORN", .type = host::type::kDate});
  d.key({.name = "BY_ID", .components = {program::ascending(1)}});
  d.key({.name = "BY_CITY", .components = {program::ascending(3)}, .flags = kKeyDuplicates});
  d.key({.name = "BY_NAME", .components = {program::ascending(2)}, .flags = kKeyDuplicates | kKeyNoCase});
  d.key({.name = "BY_BORN", .components = {program::descending(4)}, .flags = kKeyDuplicates});
  d.memo({.name = "NOTES", .size = 200});
  d.memo({.name = "PHOTO", .size = 0, .flags = kMemoBlob | kMemoBinary});
  return d;
}

namespace {

program::FileDeclaration cities(const std::string& path) {
  program::FileDeclaration d(path + "\\!CITIES");
  d.option_bits(kOptionCreate);
  d.field({.label = "CODE", .type = host::type::kString, .element_size = 3});
  d.field({.label = "NAME", .type = host::type::kString, .element_size = 20});
  d.field({.label = "POPULATION", .type = host::type::kUnsignedLong});
  d.key({.name = "BY_CODE", .components = {program::ascending(1)}, .flags = kKeyNoCase});
  d.key({.name = "BY_POPULATION", .components = {program::descending(3)}, .flags = kKeyDuplicates});
  return d;
}

int add_person(program::DeclaredFile& file, const Person& p) {
  if (int error = file.run(Op::kClear, {}, {0}).error; error != 0) return error;
  std::uint8_t* r = file.record();
  std::memcpy(r, &p.id, 4);
  put_text(r + 4, 20, p.name);
  put_text(r + 24, 12, p.city);
  std::memcpy(r + 36, &p.born, 4);
  // Memo 0 is NOTES, whose declared size is the 200 passed below.
  HostMemoBlock* notes = file.memo(0);
  put_text(reinterpret_cast<std::uint8_t*>(notes->buffer), 200, p.notes);
  // The slice ends at an inclusive index, so 6 bytes give 5. Casting before the subtraction makes
  // an empty photo give -1 rather than a huge unsigned value.
  const auto last = static_cast<std::intptr_t>(p.photo.size()) - 1;
  if (int error = file.run(Op::kBlobPutSlice, {p.photo}, {2, 0, last}).error; error != 0) return error;
  return file.run(Op::kAdd).error;
}

int add_city(program::DeclaredFile& file, const City& c) {
  if (int error = file.run(Op::kClear, {}, {0}).error; error != 0) return error;
  std::uint8_t* r = file.record();
  put_text(r, 3, c.code);
  put_text(r + 3, 20, c.name);
  // Offset 23 (3 + 20) is not a multiple of 4, so the number is copied as bytes rather than stored
  // through a pointer.
  std::memcpy(r + 23, &c.population, 4);
  return file.run(Op::kAdd).error;
}

}  // namespace

int make_sample_file(const std::string& path) {
  // The result is ignored because there may be no old file to remove.
  std::remove(path.c_str());
  // Photos carry explicit lengths because some contain zero bytes: without the 6, Ada's would stop
  // after 4.
  const std::vector<Person> persons = {
      {1, "Ada", "London", 18151210, "Wrote the first program.", std::string("\x89PNG\x00\x01", 6)},
      {2, "alan", "London", 19120623, "Asked whether machines can think.", std::string("\x00\xff\x10", 3)},
      {3, "Grace", "New York", 19061209, "Found a moth in the relay.", std::string("GH", 2)},
      {4, "edsger", "Eindhoven", 19300511, "", std::string("\x01", 1)},
      {5, "Barbara", "New York", 19391120, "Substitution, \"the principle\".", std::string("BL", 2)},
  };
  const std::vector<City> towns = {
      {"LON", "London", 8982000}, {"NYC", "New York", 8336000}, {"EIN", "Eindhoven", 235000}};
  {
    // The inner block destroys this object before CITIES is declared on the same path.
    program::DeclaredFile file(people_declaration(path));
    if (int error = file.run(Op::kCreate).error; error != 0) return error;
    if (int error = file.run(Op::kOpen, {}, {kReadWrite}).error; error != 0) return error;
    for (const Person& p : persons) {
      if (int error = add_person(file, p); error != 0) return error;
    }
  }
  program::DeclaredFile file(cities(path));
  if (int error = file.run(Op::kCreate).error; error != 0) return error;
  if (int error = file.run(Op::kOpen, {}, {kReadWrite}).error; error != 0) return error;
  for (const City& c : towns) {
    if (int error = add_city(file, c); error != 0) return error;
  }
  return 0;
}

}  // namespace demo

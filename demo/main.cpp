// The demo: declares a file the way a host program does, attaches it through
// the driver's entry, and shows the driver's registration and the
// descriptors the attach built, then how the driver answers what it does not
// do yet and a declaration beyond its limits.
#include <cstdio>
#include <string>

#include "entry/attach.h"
#include "entry/driver.h"
#include "host/alloc.h"
#include "host/typecodes.h"
#include "program/declare.h"
#include "sample.h"

using host::Op;

namespace {


// Turns the type code in a field descriptor into the word shown in the listing. The codes have
// gaps, such as 11 to 17 and 23, and a code without a case prints as a question mark, so a newly
// supported type needs its case here.
const char* type_name(std::uint8_t type) {
  switch (type) {
    case 1: return "byte";
    case 2: return "short";
    case 3: return "ushort";
    case 4: return "date";
    case 5: return "time";
    case 6: return "long";
    case 7: return "ulong";
    case 8: return "float";
    case 9: return "double";
    case 10: return "decimal";
    case 18: return "string";
    case 19: return "cstring";
    case 20: return "pstring";
    case 21: return "memo ref";
    case 22: return "group";
    case 24: return "blob ref";
    case 27: return "bool";
    default: return "?";
  }
}

// Stands in for a null pointer, which printf must not be given for %s. An empty string is not null
// and prints as nothing.
const char* text_or_none(const char* text) { return text == nullptr ? "(none)" : text; }

void show_registration() {
  const host::DriverRegistration& r = VLR_DrvReg;
  std::printf("== Driver registration (%zu bytes here, 192 in the 32-bit layout)\n", sizeof r);
  std::printf("  driver name      %s\n", r.driver_name);
  std::printf("  library          %s (sibling %s)\n", r.library, r.sibling_library);
  std::printf("  notice           %s\n", r.notice);
  std::printf("  description      %s\n", r.description);
  std::printf("  entry            %s\n", r.entry == &VELLANOR ? "VELLANOR" : "?");
  std::printf("  capabilities     0x%08X\n", r.capabilities);
  std::printf("  limits          ");
  for (int i = 0; i < 9; ++i) std::printf(" %u", r.limits[i]);
  std::printf("\n  words            0x%08X, %u, %u\n", r.word_133, r.words_137[0], r.words_137[1]);
  std::printf("  block sizes      field %u, key %u, memo %u, file %u\n", r.field_descriptor_size,
              r.key_descriptor_size, r.memo_descriptor_size, r.open_table_size);
  std::printf("  remote in use    %u\n", r.remote_in_use);
  // Both lists are counted arrays: element 0 holds the number of entries and the entries follow at
  // 1 up to that number, hence loops that start at 1 and include the bound.
  const std::uint8_t* operations = vlr::entry::supported_operations();
  std::printf("  operations (%u) ", operations[0]);
  for (int i = 1; i <= operations[0]; ++i) std::printf(" %u", operations[i]);
  const std::uint8_t* types = vlr::entry::supported_types();
  std::printf("\n  data types (%u) ", types[0]);
  for (int i = 1; i <= types[0]; ++i) std::printf(" %u", types[i]);
  std::printf("\n\n");
}

// Returns a fresh declaration on each call, which lets main use it once as it stands and once with
// only the record length altered.
program::FileDeclaration orders_declaration() {
  program::FileDeclaration d("orders.vlr");
  d.driver_options("/FULLBUILD=on").owner("demo-owner").option_bits(kOptionCreate);
  d.field({.label = "ORD:ID", .type = host::type::kLong, .external_name = "ID"});
  d.field({.label = "ORD:CUSTOMER", .type = host::type::kString, .element_size = 30,
           .picture = "@s30"});
  d.field({.label = "ORD:DATE", .type = host::type::kDate});
  d.field({.label = "ORD:TOTAL", .type = host::type::kDecimal, .element_size = 7, .decimals = 2});
  d.begin_group("ORD:SHIP");
  d.field({.label = "ORD:STREET", .type = host::type::kCString, .element_size = 40});
  d.field({.label = "ORD:ZIP", .type = host::type::kString, .element_size = 8});
  d.end_group();
  d.field({.label = "ORD:LINES", .type = host::type::kShort, .element_size = 2, .dimensions = {5}});
  // The explicit offset places the reference at byte 0 of the record rather than after the field
  // before it.
  d.field({.label = "ORD:NOTES_REF", .type = host::type::kMemoReference, .element_size = 4,
           .offset = 0});
  d.key({.name = "ORD:BY_ID", .components = {program::ascending(1)}});
  // Components name fields by number, counted from 1 in declaration order: 2 is ORD:CUSTOMER and 3
  // is ORD:DATE, latest first. A field inserted ahead of them shifts these numbers.
  d.key({.name = "ORD:BY_CUSTOMER", .components = {program::ascending(2), program::descending(3)},
         .flags = kKeyDuplicates | kKeyNoCase});
  d.memo({.name = "ORD:NOTES", .size = 2000});
  d.memo({.name = "ORD:SCAN", .size = 0, .flags = kMemoBlob | kMemoBinary});
  return d;
}

// Reads the descriptors the driver built, so the file must be attached: main calls it after the
// first operation and before the detach.
void show_table(const host::OpenTable& t) {
  std::printf("== Driver state attached to the declaration\n");
  std::printf("  file name        %s\n", text_or_none(t.file_name));
  std::printf("  driver options   %s\n", text_or_none(t.driver_options));
  std::printf("  owner password   %s\n", t.owner == nullptr ? "(none)" : "(given, not shown)");
  std::printf("  option bits      0x%02X (create %s)\n", t.option_bits,
              (t.option_bits & 0x02) != 0 ? "allowed" : "not allowed");
  std::printf("  record length    %d\n", t.record_length);
  std::printf("  registration     %s\n", t.registration == &VLR_DrvReg ? "VLR_DrvReg" : "?");
  std::printf("\n  %-4s %-14s %-14s %-9s %6s %5s %5s %7s %s\n", "item", "label", "file name",
              "type", "offset", "elems", "size", "overlay", "extra");
  for (int i = 0; i < t.field_count; ++i) {
    const host::FieldDescriptor& f = t.fields[i];
    // The typed part is read only through the member that matches the field's type; a field with
    // nothing to add leaves this empty.
    std::string extra;
    if (f.type == host::type::kGroup) extra = std::to_string(f.members) + " members";
    if (f.type == host::type::kDecimal) {
      extra = std::to_string(f.typed.decimal.decimals) + " places, " +
              std::to_string(f.typed.decimal.element_size) + " bytes";
    }
    // The null test has to come before the look at the first character. A text field declared
    // without a picture shows nothing here.
    if (host::type::is_text(f.type) && f.typed.text.picture != nullptr && f.typed.text.picture[0]) {
      extra = std::string("picture ") + f.typed.text.picture;
    }
    std::string overlay = f.overlay != 0 ? "item " + std::to_string(f.overlaid_field) : "-";
    std::printf("  %-4d %-14s %-14s %-9s %6d %5d %5d %7s %s\n", f.item_number, f.label,
                f.file_name, type_name(f.type), f.offset, f.elements, f.total_size,
                overlay.c_str(), extra.c_str());
  }
  std::printf("\n  keys\n");
  for (int i = 0; i < t.key_count; ++i) {
    const host::KeyDescriptor& k = t.keys[i];
    std::printf("  %d %-16s flags 0x%02X, key part %d bytes:", k.position, k.name, k.flags,
                vlr::entry::key_part_length(&k));
    for (int c = 0; c < k.component_count; ++c) {
      std::printf(" %s%s", k.components[c].descending != 0 ? "-" : "+",
                  k.components[c].field->file_name);
    }
    std::printf("\n");
  }
  std::printf("\n  memos\n");
  for (int i = 0; i < t.memo_count; ++i) {
    const host::MemoDescriptor& m = t.memos[i];
    std::printf("  %d %-16s size %5d, flags 0x%02X%s\n", i, m.name, m.size, m.flags,
                (m.flags & kMemoBlob) != 0 ? " (BLOB)" : "");
  }
  std::printf("\n");
}

// Prints one operation's outcome on a line. The file name is left out when empty, but text is
// tested for presence, so one that is present and empty still prints as a pair of quotes.
void show_result(const char* what, const program::Result& result) {
  std::printf("  %-40s value %ld, host error %d", what, static_cast<long>(result.value),
              result.error);
  if (!result.state.file_name.empty()) std::printf(" on %s", result.state.file_name.c_str());
  if (result.text) std::printf(", text \"%s\"", result.text->c_str());
  std::printf("\n");
}


// The sample file's people in one key's order, read back through the entry.
void show_people_in_order(const std::string& path, int key, const char* title) {
  program::DeclaredFile people(demo::people_declaration(path));
  // A failed open ends the listing quietly, before its title is printed.
  if (people.run(Op::kOpen, {}, {0x40}).error != 0) return;
  std::printf("  %s:", title);
  // Selects the key whose order kNext then follows. Keys count from 0 here, unlike key components:
  // 2 is BY_NAME and 3 is BY_BORN. The loop stops at the first nonzero error, so the end of the
  // table and a failed read look the same.
  people.run_on_key(Op::kSetKey, key);
  while (people.run(Op::kNext).error == 0) {
    // NAME is 20 bytes at offset 4, after the 4 bytes of ID, padded with blanks and without a
    // terminator, so the length must be given.
    std::string name(reinterpret_cast<const char*>(people.record() + 4), 20);
    // Trims the padding: for Ada the last nonblank is at index 2, so 3 characters are kept. An
    // all-blank name gives npos, and npos + 1 wraps to 0, which yields an empty string.
    std::printf(" %s", name.substr(0, name.find_last_not_of(' ') + 1).c_str());
  }
  std::printf("\n");
}

int make_sample(const std::string& path) {
  int error = demo::make_sample_file(path);
  if (error != 0) {
    std::fprintf(stderr, "vlr_demo: the sample file could not be written (error %d)\n", error);
    return 1;
  }
  std::printf("== Sample data file %s: tables PEOPLE and CITIES\n", path.c_str());
  // Ignoring case gives Ada, alan, Barbara, edsger, Grace; comparing plain bytes would put the two
  // lower-case names last.
  show_people_in_order(path, 2, "people by name, case-insensitive");
  show_people_in_order(path, 3, "people by birth date, latest first");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--sample") {
    vlr::entry::vlr_library_start();
    // Kept in a variable so that the library is ended after a failure as well.
    int status = make_sample(argv[2]);
    vlr::entry::vlr_library_end();
    return status;
  }
  vlr::entry::vlr_library_start();
  show_registration();
  // Counted after the library start, so that blocks taken by the start itself are not charged to
  // the declaration below.
  const std::int64_t baseline = host::live_blocks();
  {
    // The enclosing block destroys the declared files before vlr_library_end runs, so new ones
    // belong inside it too.
    program::DeclaredFile orders(orders_declaration());
    std::printf("== Statements on orders.vlr\n");
    show_result("name (23), the first operation, attaches", orders.run(Op::kName));
    std::printf("\n");
    show_table(*orders.table());
    std::printf("== Errors and limits\n");
    show_result("empty (13) on a table not open", orders.run(Op::kEmpty));
    show_result("detach (104)", orders.run(Op::kDetach, {}, {0}));
    std::printf("  %-40s %s, blocks still allocated %ld\n", "driver state after detach",
                orders.table() == nullptr ? "none" : "still attached",
                static_cast<long>(host::live_blocks() - baseline));

    program::FileDeclaration too_long = orders_declaration();
    too_long.record_length(15001);
    program::DeclaredFile big(too_long);
    show_result("a record of 15001 bytes", big.run(Op::kName));
  }
  vlr::entry::vlr_library_end();
  return 0;
}

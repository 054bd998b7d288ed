/*
 * Checks the driver's registration record against literal values, so that a change in the tables
 * that build it shows up here as a difference. The operation and type lists are reached both
 * through the record's pointer and through the accessor functions, which must agree on the
 * addresses. The last two tests run library start and end, once around the host's log of service
 * calls and once around an operation on a declared file.
 */
#include <cstring>
#include <vector>

#include "entry/dispatch.h"
#include "entry/driver.h"
#include "entry/entry_testing.h"

// Fields of the packed blocks are read by value (unary +) in checks: the test
// macros bind references, and a packed field cannot give one.
namespace vlr::entry {
namespace {

// True when the rest of the field after the text is zero. For VELLANOR the check starts at byte 8;
// a text as long as the field fails, since no byte is left for its terminator.
bool zero_filled(const char* text, std::size_t width) {
  std::size_t length = std::strlen(text);
  for (std::size_t i = length; i < width; ++i) {
    if (text[i] != '\0') return false;
  }
  return length < width;
}

TEST(RegistrationTest, RecordAsTheHostReadsIt) {
  const host::DriverRegistration& r = VLR_DrvReg;
  EXPECT_STREQ(r.driver_name, "VELLANOR");
  EXPECT_STREQ(r.library, "HSTVLRX.DLL");
  EXPECT_STREQ(r.description, "Vellanor (VLR)");
  EXPECT_STREQ(r.sibling_library, "HSTVLRSX.DLL");
  EXPECT_TRUE(zero_filled(r.driver_name, sizeof r.driver_name));
  EXPECT_TRUE(zero_filled(r.notice, sizeof r.notice));
  EXPECT_TRUE(zero_filled(r.description, sizeof r.description));
  EXPECT_EQ(+r.entry, &VELLANOR);
  EXPECT_EQ(+r.capabilities, 0x03BDEFBFu);
  const std::uint16_t limits[9] = {15000, 14999, 15000, 15000, 0, 14999, 0, 15000, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(+r.limits[i], limits[i]) << i;
  EXPECT_EQ(+r.word_133, 0x00FFF004u);
  EXPECT_EQ(+r.words_137[0], 250);
  EXPECT_EQ(+r.words_137[1], 250);
  EXPECT_EQ(+r.field_descriptor_size, 50u);
  EXPECT_EQ(+r.key_descriptor_size, 45u);
  EXPECT_EQ(+r.memo_descriptor_size, 45u);
  EXPECT_EQ(+r.open_table_size, 232u);
  EXPECT_EQ(+r.remote_in_use, 0);
  // The fields are joined with OR, so one nonzero bit in any of them fails the check.
  EXPECT_EQ(+r.zero_114 | r.zero_141 | r.zero_189[0] | r.zero_189[1] | r.zero_189[2], 0);
  for (std::uint8_t b : r.zero_158) EXPECT_EQ(b, 0);
}

// The record lists all 73 operations in the host's order, each served by a
// handler of the dispatch table; the type list follows the last of them.
TEST(RegistrationTest, OperationListAsTheHostReadsIt) {
  const std::vector<int> order = {1,  4,  2,  5,  3,  6,  52, 14, 7,  8,  9,  10, 11, 12, 57, 13, 29, 15, 16,
                                  17, 72, 86, 18, 19, 20, 21, 22, 23, 24, 65, 25, 26, 27, 28, 61, 62, 31, 30,
                                  54, 32, 33, 66, 67, 36, 37, 38, 63, 64, 40, 60, 41, 42, 43, 44, 47, 45, 46,
                                  71, 85, 48, 49, 56, 50, 58, 34, 75, 76, 77, 78, 79, 98, 99, 102};
  ASSERT_EQ(order.size(), 73u);
  const std::uint8_t* operations = VLR_DrvReg.operations;
  ASSERT_EQ(operations, supported_operations());
  // The count must be right before it serves as a length below, both to cut out the codes and to
  // place the type list, 1 + 73 = 74 bytes in.
  ASSERT_EQ(operations[0], 73);
  EXPECT_EQ(std::vector<int>(operations + 1, operations + 1 + operations[0]), order);
  for (int code : order) EXPECT_TRUE(has_handler(static_cast<host::Op>(code))) << code;
  const std::uint8_t* types = supported_types();
  ASSERT_EQ(types, operations + 1 + operations[0]);
  // The leading 17 is the list's count byte; the 17 type codes follow it.
  const std::vector<int> expected = {17, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 18, 19, 20, 21, 27, 22, 24};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(types[i], expected[i]) << i;
}

TEST(RegistrationTest, LibraryStartAndEndRunThroughTheHost) {
  // Drops calls logged earlier, so that the comparison below sees just this start and end.
  host::clear_service_calls();
  host::record_service_calls(true);
  vlr_library_start();
  vlr_library_end();
  host::record_service_calls(false);
  std::vector<std::string> names;
  for (const host::ServiceCall& call : host::service_calls()) names.push_back(call.service);
  EXPECT_EQ(names, (std::vector<std::string>{"Hst$init", "Hst$FREEqueue ITMLIST:ITMNAME"}));
  host::clear_service_calls();
}

TEST(RegistrationTest, EntryAddressOperation) {
  vlr_library_start();
  program::DeclaredFile file(testing::small_declaration());
  // The operation answers in its value, with the same address the record's entry field holds.
  EXPECT_EQ(file.run(host::Op::kEntryAddress).value, reinterpret_cast<std::intptr_t>(&VELLANOR));
  vlr_library_end();
}

}  // namespace
}  // namespace vlr::entry

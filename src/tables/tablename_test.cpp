#include "tables/tablename.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tables/tables_testing.h"

namespace vlr::tables {
namespace {

struct NameCase {
  const char* text;
  const char* file;
  const char* table;
  const char* full;
  int error;
};

// "a.b\c" still gains ".VLR": the dot belongs to the folder part, not to the file name.
TEST(ParseName, CutsAtTheSeparatorAndCompletesTheFile) {
  const NameCase cases[] = {
      {"C:\\DATA\\ORDERS", "C:\\DATA\\ORDERS.VLR", "UNNAMED", "C:\\DATA\\ORDERS.VLR", 0},
      {"ORDERS.VLR\\!lines", "ORDERS.VLR", "LINES", "ORDERS.VLR\\!LINES", 0},
      {"  orders  \\!Lines", "orders.VLR", "LINES", "orders.VLR\\!LINES", 0},
      {"a.b\\c\\!x\\!y", "a.b\\c.VLR", "X\\!Y", "a.b\\c.VLR\\!X\\!Y", 0},
      {"ORDERS\\!", "", "", "", 45},
      {"\\!T", "", "T", "", 45},
      {"", "", "UNNAMED", "", 45},
  };
  for (const NameCase& c : cases) {
    ParsedName parsed = parse_name(c.text);
    EXPECT_EQ(host::to_int(parsed.error), c.error) << c.text;
    // After an error only the code is compared; the other columns of such a row are not checked.
    if (c.error != 0) continue;
    EXPECT_EQ(parsed.file, c.file) << c.text;
    EXPECT_EQ(parsed.table, c.table) << c.text;
    EXPECT_EQ(full_name(parsed), c.full) << c.text;
  }
}

// A "\!" that ends the name of an existing folder belongs to the path.
TEST(ParseName, SkipsSeparatorsThatEndAFolderName) {
  table_testing::Folder folder;
  ASSERT_EQ(::mkdir(folder.file("A").c_str(), 0777), 0);
  // The folder is called "!B", so the path to it contains the separator's two characters.
  ASSERT_EQ(::mkdir(folder.file("A/!B").c_str(), 0777), 0);
  ::setenv("VLR_DRIVE_C", folder.path().c_str(), 1);
  // C:\A exists, so its "\!" is skipped; C:\A\!B\F does not, so the cut falls there.
  ParsedName parsed = parse_name("C:\\A\\!B\\F\\!t");
  ::unsetenv("VLR_DRIVE_C");
  EXPECT_EQ(parsed.error, host::HostError::kNone);
  EXPECT_EQ(parsed.file, "C:\\A\\!B\\F.VLR");
  EXPECT_EQ(parsed.table, "T");
}

TEST(TableNameKey, IsTypeByteAndNameWithRoomForTheNumber) {
  tree::OwnedRecord key = table_name_key("LINES");
  ASSERT_EQ(key->key_length, 6);
  EXPECT_EQ(key->data_length(), 4);
  EXPECT_EQ(key->bytes()[0], 254);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key->bytes()) + 1, 5), "LINES");
}

}  // namespace
}  // namespace vlr::tables

/*
 * Points VLR_PROFILE at a file in a scratch folder and reads it back through the profile calls.
 * Each test gets its own folder, so the file is missing until write is called. TearDown clears the
 * variable so that later tests in the process do not inherit it.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/scratch_folder_testing.h"
#include "platform/win32.h"

namespace platform {
namespace {

using testing::ScratchFolder;

class Profile : public ::testing::Test {
 protected:
  void SetUp() override { setenv("VLR_PROFILE", folder_.file("win.ini").c_str(), 1); }
  void TearDown() override { unsetenv("VLR_PROFILE"); }
  void write(const std::string& content) {
    std::ofstream(folder_.file("win.ini"), std::ios::binary) << content;
  }
  static std::string text(const char* section, const char* key, const char* fallback,
                          DWORD size = 261) {
    // Filled with x and cut to the length answered, so a wrong length shows as stray or missing
    // characters.
    std::string buffer(size, 'x');
    DWORD length = GetProfileStringA(section, key, fallback, buffer.data(), size);
    return buffer.substr(0, length);
  }

  ScratchFolder folder_;
};

TEST_F(Profile, MissingFileGivesEveryDefault) {
  EXPECT_EQ(profile_path(), folder_.file("win.ini"));
  EXPECT_EQ(GetProfileIntA("HSVELLANOR", "Profile", 0), 0u);
  EXPECT_EQ(GetProfileIntA("HSVELLANOR", "Details", 7), 7u);
  EXPECT_EQ(text("HSVELLANOR", "TraceFile", "VELLANOR.LOG"), "VELLANOR.LOG");
  EXPECT_EQ(text("HSVELLANOR", "TraceFile", nullptr), "");
  EXPECT_EQ(text(nullptr, nullptr, ""), "");
}

TEST_F(Profile, ReadsSectionsAndKeysIgnoringCase) {
  // The repeated Profile key and the second HSVELLANOR section show that look-ups stop at the
  // first match, while the lists below keep repeats.
  write("; tracing\r\n"
        "[Other]\r\n"
        "Profile=9\r\n"
        "[hsvellanor]\r\n"
        "  profile = 257 \r\n"
        "Details=-2\r\n"
        "TraceFile = \"C:\\logs\\trace.log\"\r\n"
        "Empty=\r\n"
        "Words=abc\r\n"
        "Profile=5\r\n"
        "[HSVELLANOR]\r\n"
        "Extra=ignored, only the first section counts\r\n");
  EXPECT_EQ(GetProfileIntA("HSVELLANOR", "PROFILE", 0), 257u);
  EXPECT_EQ(GetProfileIntA("HSVELLANOR", "Details", 0), static_cast<UINT>(-2));
  // abc has no leading digits, so the answer is 0 and not the default 3.
  EXPECT_EQ(GetProfileIntA("HSVELLANOR", "Words", 3), 0u);
  EXPECT_EQ(GetProfileIntA("HSVELLANOR", "Extra", 3), 3u);
  EXPECT_EQ(text("HsVellanor", "tracefile", "VELLANOR.LOG"), "C:\\logs\\trace.log");
  EXPECT_EQ(text("HSVELLANOR", "Empty", "VELLANOR.LOG"), "");
  // Six bytes hold five characters and the closing zero.
  EXPECT_EQ(text("HSVELLANOR", "TraceFile", "", 6), "C:\\lo");
  EXPECT_EQ(text("HSVELLANOR", nullptr, ""),
            std::string("profile\0Details\0TraceFile\0Empty\0Words\0Profile\0", 46));
  EXPECT_EQ(text(nullptr, nullptr, ""),
            std::string("Other\0hsvellanor\0HSVELLANOR\0", 28));
  // Eight bytes leave 8 - 2 = 6 characters: Other and its zero.
  EXPECT_EQ(text(nullptr, nullptr, "", 8), std::string("Other\0", 6));
}

}  // namespace
}  // namespace platform

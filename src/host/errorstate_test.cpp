#include <gtest/gtest.h>

#include "host/blocks.h"
#include "host/errorstate.h"

namespace {

TEST(ErrorStateTest, FileErrorStaysWithError90Only) {
  Hst$clearerror();
  Hst$setfileerror("1477", "Possible data corruption in file");
  EXPECT_EQ(_Hst$ErrCodeVal(), 90);
  Hst$seterror(90);
  EXPECT_EQ(host::error_state().file_code, "1477");
  Hst$seterror(35);
  EXPECT_EQ(Hst$ERRCODE(), 35);
  EXPECT_EQ(host::error_state().file_code, "");
  EXPECT_EQ(host::error_state().file_message, "");
  Hst$clearerror();
  EXPECT_EQ(_Hst$ErrCodeVal(), 0);
}

TEST(ErrorStateTest, ErrorFileNamesTheDeclaredFile) {
  HostFCB file{};
  file.name = "\x05" "abcdefgh";
  file.name_length = -2;
  Hst$SetErrorFile(&file);
  EXPECT_EQ(host::error_state().file_name, "abcde");
  Hst$SetErrorFile(nullptr);
  EXPECT_EQ(host::error_state().file_name, "");
}

TEST(ErrorStateTest, CapturedStateComesBack) {
  Hst$setfileerror("2172", "short read");
  errcodeblock saved;
  Hst$clearerror();
  saved.restore();
  host::ErrorState state = host::error_state();
  EXPECT_EQ(state.number, 90);
  EXPECT_EQ(state.file_code, "2172");
  EXPECT_EQ(state.file_message, "short read");
  Hst$clearerror();
}

TEST(ErrorStateTest, MessagesAndRuntimeErrors) {
  EXPECT_EQ(Hst$IsfGetMsg(4101), nullptr);
  host::set_message(4101, "File is damaged");
  EXPECT_STREQ(Hst$IsfGetMsg(4101), "File is damaged");
  host::set_message(4101, nullptr);
  EXPECT_EQ(Hst$IsfGetMsg(4101), nullptr);
  EXPECT_THROW(Hst$rterr("Possible data corruption in file (1477)"), host::RuntimeError);
  try {
    Hst$rterr("text (1477)");
  } catch (const host::RuntimeError& error) {
    EXPECT_STREQ(error.what(), "text (1477)");
  }
}

}  // namespace

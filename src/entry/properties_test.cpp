// Properties through the entry: every number read on a table whose record
// holds fields of every type, a group array, an array, overlays, text and
// binary memos and a BLOB; the settings; the BLOB properties.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "entry/entry_testing.h"
#include "host/strings.h"
#include "platform/scratch_folder_testing.h"
#include "platform/win32.h"
#include "program/declare.h"
#include "program/logout.h"

using host::Op;

namespace vlr::entry {
namespace {

using program::ascending;
using program::descending;
using program::DeclaredFile;
using program::FileDeclaration;

constexpr std::intptr_t kShared = 0x42;
constexpr int kBlob = 2;  // the BLOB's number among the memos, from 1

// Items 1 to 19; the group ADDR (14) holds STREET and ZIP twice.
FileDeclaration every_kind(const std::string& name) {
  // The order of the calls fixes the numbers the tests use. A group and its members each count as
  // an item, so ADDR is 14, STREET 15, ZIP 16 and TAGS 17. Memos have their own count from 1:
  // NOTES, PIC, RAW.
  FileDeclaration d(name);
  d.option_bits(kOptionCreate).driver_options("/ALLOWDETAILS");
  d.field({.label = "ID", .type = host::type::kLong, .element_size = 4});
  d.field({.label = "B", .type = host::type::kByte, .element_size = 1});
  d.field({.label = "S", .type = host::type::kShort, .element_size = 2});
  d.field({.label = "US", .type = host::type::kUnsignedShort, .element_size = 2});
  d.field({.label = "DT", .type = host::type::kDate, .element_size = 4});
  d.field({.label = "TM", .type = host::type::kTime, .element_size = 4});
  d.field({.label = "UL", .type = host::type::kUnsignedLong, .element_size = 4});
  d.field({.label = "F", .type = host::type::kFloat, .element_size = 4});
  d.field({.label = "D", .type = host::type::kDouble, .element_size = 8});
  d.field({.label = "DEC", .type = host::type::kDecimal, .element_size = 5, .decimals = 2});
  d.field({.label = "NAME", .type = host::type::kString, .element_size = 20, .external_name = "CUST_NAME"});
  d.field({.label = "CS", .type = host::type::kCString, .element_size = 10});
  d.field({.label = "PS", .type = host::type::kPString, .element_size = 10});
  d.begin_group("ADDR", {2});
  d.field({.label = "STREET", .type = host::type::kString, .element_size = 10});
  d.field({.label = "ZIP", .type = host::type::kShort, .element_size = 2});
  d.end_group();
  d.field({.label = "TAGS", .type = host::type::kLong, .element_size = 4, .dimensions = {3}});
  // The explicit offset 0 lays this item and the next over ID at the start of the record, so they
  // add no bytes of their own.
  d.field({.label = "LOWID", .type = host::type::kShort, .element_size = 2, .offset = 0});
  d.field({.label = "MREF", .type = host::type::kMemoReference, .element_size = 4, .offset = 0});
  d.key({.name = "BY_ID", .components = {ascending(1)}, .second_name = "ID_KEY"});
  // The components are item numbers: NAME (11) descending, then S (3) ascending.
  d.key({.name = "BY_NAME", .components = {descending(11), ascending(3)},
         .flags = kKeyDuplicates | kKeyNoCase | kKeyOmitEmpty});
  d.key({.name = "BY_TAG", .components = {ascending(2)}, .flags = kKeyOnDemand});
  d.memo({.name = "NOTES", .size = 100, .second_name = "NOTES2"});
  d.memo({.name = "PIC", .size = 0, .flags = kMemoBlob});
  d.memo({.name = "RAW", .size = 50, .flags = kMemoBinary});
  return d;
}

// Each test starts with a newly created and opened file in its own scratch folder. The declared
// file is dropped before the base class takes down the host.
class Properties : public testing::DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    file_ = std::make_unique<DeclaredFile>(every_kind(folder_.file("every.vlr")));
    ASSERT_EQ(file_->run(Op::kCreate).error, 0);
    ASSERT_EQ(file_->run(Op::kOpen, {}, {kShared}).error, 0);
  }
  void TearDown() override {
    file_.reset();
    DriverTest::TearDown();
  }

  // The property number travels as text and the index as a number: 0 for the file, above 0 for a
  // field, below 0 for a memo counted from the end. "(none)" keeps an answer without text apart
  // from an empty one.
  std::string file_property(int number, std::intptr_t index = 0) {
    program::Result r = file_->run(Op::kFileProperty, {std::to_string(number)}, {index});
    EXPECT_EQ(r.error, 0) << number;
    return r.text.value_or("(none)");
  }
  // Keys are numbered from 0 here, in the order they were declared.
  std::string key_property(int key, int number, std::intptr_t index = 0) {
    program::Result r = file_->run_on_key(Op::kKeyProperty, key, {std::to_string(number)}, {index});
    EXPECT_EQ(r.error, 0) << number;
    return r.text.value_or("(none)");
  }
  std::string blob_property(int number, int blob = kBlob) {
    program::Result r = file_->run(Op::kBlobProperty, {std::to_string(number)}, {blob});
    EXPECT_EQ(r.error, 0) << number;
    return r.text.value_or("(none)");
  }
  // Answers the error instead of expecting 0, because several tests check a refusal. The value
  // comes before the property number among the texts.
  int set(int number, const std::string& value, std::intptr_t index = 0) {
    return file_->run(Op::kSetProperty, {value, std::to_string(number)}, {index}).error;
  }
  int set_blob(int number, const std::string& value, int blob = kBlob) {
    return file_->run(Op::kBlobSetProperty, {value, std::to_string(number)}, {blob}).error;
  }

  // Declared before the file, so the folder is also destroyed after it.
  platform::testing::ScratchFolder folder_;
  std::unique_ptr<DeclaredFile> file_;
};

// The decimal text of a pointer, the form in which the properties carry addresses and memory
// handles.
std::string address(const void* p) { return std::to_string(reinterpret_cast<std::uintptr_t>(p)); }

TEST_F(Properties, EveryNumberReadsAsListed) {
  // Sets ID to 1 in the record buffer; the expected key value of BY_ID below depends on it.
  std::memcpy(file_->record(), "\x01\x00\x00\x00", 4);
  const std::string name = folder_.file("every.vlr");
  struct Case {
    int number;
    std::intptr_t index;
    std::string answer;
  };
  // Sizes cover all elements: ADDR is 2 * (10 + 2) = 24 bytes and TAGS 3 * 4 = 12. Counted from
  // the end, -1 is RAW and -2 is NOTES, because PIC is a BLOB and is passed over, which leaves
  // nothing for -3. An unknown number or item answers an empty text, not an error.
  const Case file_cases[] = {
      // The file's own.
      {29232, 0, ""}, {29440, 0, "0"}, {29441, 0, "0"}, {29443, 0, ""}, {29444, 0, ""},
      {29445, 0, ""}, {29446, 0, ""}, {29447, 0, "0"}, {29455, 0, "3"}, {29456, 0, "1"},
      {29457, 0, "2"}, {29458, 0, "19"}, {29459, 0, ""}, {31942, 0, "1"}, {29465, 0, ""},
      {31893, 0, ""}, {29464, 0, ""}, {29460, 0, "/ALLOWDETAILS"}, {29461, 0, ""},
      {29462, 0, name}, {29463, 0, ""}, {29481, 0, "0"}, {29510, 0, ""},
      {29511, 0, std::to_string(std::filesystem::file_size(name))}, {29453, 0, "VELLANOR"},
      {29454, 0, "1"}, {29508, 0, ""}, {29512, 24, "1"}, {29512, 74, ""}, {29512, 0, ""},
      {29513, 9, "1"}, {29513, 11, ""},
      {29515, 0, address(file_->record()) + ":" + std::to_string(file_->fcb()->record_length) + ":" +
                     address(&file_->layout())},
      {12345, 0, ""},
      // Fields, by their number from 1.
      {29458, 1, "1"}, {29458, 14, "2"}, {29462, 11, "CUST_NAME"}, {29462, 1, ""},
      {29463, 11, "NAME"}, {29463, 15, "STREET"}, {29474, 10, "2"}, {29474, 1, "0"},
      {29475, 17, "3"}, {29475, 14, "2"}, {29475, 1, "0"}, {29476, 18, "1"}, {29476, 19, "1"},
      {29476, 1, "0"}, {31745, 1, "LONG"}, {31745, 2, "BYTE"}, {31745, 3, "SHORT"},
      {31745, 4, "USHORT"}, {31745, 5, "DATE"}, {31745, 6, "TIME"}, {31745, 7, "ULONG"},
      {31745, 8, "FLOAT"}, {31745, 9, "DOUBLE"}, {31745, 10, "DECIMAL"}, {31745, 11, "STRING"},
      {31745, 12, "CSTRING"}, {31745, 13, "PSTRING"}, {31745, 14, "GROUP"}, {31745, 19, "MEMO"},
      {31929, 11, "20"}, {31929, 14, "24"}, {31929, 17, "12"}, {31929, 10, "5"},
      {29463, 20, ""},  // no such field
      {29455, 3, "3"},  // not a field property: the file's
      // Memos that are not BLOBs, from the end: RAW, then NOTES.
      {29462, -1, "RAW"}, {29462, -2, "NOTES"}, {29462, -3, ""}, {29463, -2, "NOTES2"},
      {29473, -1, "1"}, {29473, -2, ""}, {31929, -2, "100"}, {31935, -2, std::string(100, ' ')},
      {31744, -2, std::string(100, ' ')},
  };
  for (const Case& c : file_cases) {
    EXPECT_EQ(file_property(c.number, c.index), c.answer) << c.number << " index " << c.index;
  }

  const int kById = 0, kByName = 1, kByTag = 2;
  struct KeyCase {
    int key;
    int number;
    std::intptr_t index;
    std::string answer;
  };
  // The value of BY_ID for ID 1 is 80 00 00 01: high byte first with the sign bit flipped, so that
  // signed numbers sort as plain bytes. The explicit length 4 is needed because the text holds
  // zero bytes. Component properties take the component's number from 1, while 31851 takes the
  // field's number: NAME, field 11, answers 2 because it is descending.
  const KeyCase key_cases[] = {
      {kById, 29462, 0, "BY_ID"}, {kById, 29463, 0, "ID_KEY"}, {kById, 29466, 0, std::string("\x80\x00\x00\x01", 4)},
      {kById, 29467, 0, ""}, {kByName, 29467, 0, "1"}, {kByTag, 29467, 0, "1"},
      {kByName, 29468, 0, "1"}, {kById, 29468, 0, ""}, {kByName, 29469, 0, "1"}, {kByName, 29470, 0, ""},
      {kByName, 29471, 1, "11"}, {kByName, 29471, 2, "3"}, {kByName, 29471, 3, ""},
      {kByName, 29472, 1, "1"}, {kByName, 29472, 2, ""}, {kById, 31745, 0, "KEY"},
      {kByTag, 31745, 0, "INDEX"}, {kByName, 31851, 11, "2"}, {kByName, 31851, 1, "0"},
      {kById, 31851, 1, "1"}, {kById, 12345, 0, ""},
  };
  for (const KeyCase& c : key_cases) {
    EXPECT_EQ(key_property(c.key, c.number, c.index), c.answer) << "key " << c.key << " " << c.number;
  }

  // An empty BLOB answers "0" even to an unknown number, where the file and key properties answer
  // an empty text.
  for (int number : {31899, 31929, 31894, 12345}) EXPECT_EQ(blob_property(number), "0") << number;
  EXPECT_EQ(file_->run(Op::kBlobProperty, {"31929"}, {1}).error, 80);  // NOTES is no BLOB
}

// Some settings do not read back as written: switches answer "1" or an empty text, and 29464 set
// to "7" reads "1".
TEST_F(Properties, SettingsChangeWhatIsReadBack) {
  EXPECT_EQ(set(29232, "1"), 0);
  EXPECT_EQ(file_property(29232), "1");
  EXPECT_EQ(set(29232, "0"), 0);
  EXPECT_EQ(file_property(29232), "");
  EXPECT_EQ(set(29459, "1"), 0);
  EXPECT_EQ(file_property(29459), "1");
  EXPECT_EQ(set(29464, "7"), 0);
  EXPECT_EQ(file_property(29464), "1");
  // 258 is 256 + 2, so 2 remains.
  EXPECT_EQ(set(29481, "258"), 0);  // the low byte
  EXPECT_EQ(file_property(29481), "2");
  EXPECT_EQ(set(29462, "IDENT", 1), 0);
  EXPECT_EQ(file_property(29462, 1), "IDENT");
  // Written through one number and read through another, which shows that both reach the same memo
  // buffer. The 5 characters are padded with 95 blanks to the declared size of 100.
  EXPECT_EQ(set(31935, "hello", -2), 0);
  EXPECT_EQ(file_property(31744, -2), "hello" + std::string(95, ' '));
  // An unknown number is accepted without an error.
  EXPECT_EQ(set(12345, "anything"), 0);
  EXPECT_EQ(set(29510, "SERVICE"), 80);  // no remote service to switch to
  EXPECT_EQ(set(29510, ""), 0);
  EXPECT_EQ(file_->run_on_key(Op::kSetKeyProperty, 0, {"v", "29462"}, {0}).error, 0);
  // The handlers must have popped every text pushed for the calls above, including the refused
  // one.
  EXPECT_EQ(host::string_stack_depth(), 0u);

  struct Request {
    const char* value;
    bool requested;
    std::uint16_t granularity;
  };
  // The requested cases fit 101 minus the value held within 1 to 100: 101 - 50 = 51, 101 - 1 = 100
  // for "-3", and 101 - 100 = 1 for "500". "0" comes last, so it also shows that the request bit
  // left by the earlier cases is cleared.
  for (const Request& r : {Request{"50", true, 51}, Request{"-3", true, 100}, Request{"500", true, 1},
                           Request{"0", false, 1}}) {
    EXPECT_EQ(set(29446, r.value), 0);
    EXPECT_EQ((file_->table()->state_word & host::kStateEventBuilds) != 0, r.requested) << r.value;
    // The unary plus hands the macro a temporary instead of a reference to the field itself.
    EXPECT_EQ(+file_->table()->progress_granularity, r.granularity) << r.value;
  }
}

// The texts a property replaces stay as set: the entry no longer takes them
// again from the declaration.
TEST_F(Properties, ReplacedTextsAreKept) {
  EXPECT_EQ(file_->run(Op::kClose).error, 0);
  EXPECT_EQ(set(29460, "/NEW"), 0);
  EXPECT_EQ(set(29462, "other.vlr"), 0);
  // The declaration changes only after the name was set by property, so a later call that took the
  // name from it again would show up here.
  const char* declared = "declared.vlr";
  file_->fcb()->name = declared;
  file_->fcb()->name_length = kTextZeroTerminated;
  EXPECT_EQ(file_property(29460), "/NEW");
  EXPECT_EQ(file_property(29462), "other.vlr");
  // Exactly the two texts set above are marked as kept.
  EXPECT_EQ(+file_->table()->keep_bits, host::kKeepName | host::kKeepOptions);
}

TEST_F(Properties, LogoutMembershipGoesThroughTheHost) {
  EXPECT_EQ(set(29441, "1"), 0);
  // The number is not fixed in advance; it only has to be nonzero and agree with what the host
  // reports.
  const std::string number = file_property(29441);
  EXPECT_NE(number, "0");
  EXPECT_EQ(std::to_string(Hst$getLogoutNumber(file_->fcb())), number);
  // A record with ID 7 is added while the file belongs to the logout, and the file leaves before
  // the commit. The count of 1 further down shows that the add survives.
  std::memcpy(file_->record(), "\x07\x00\x00\x00", 4);
  EXPECT_EQ(file_->run(Op::kAdd).error, 0);
  EXPECT_EQ(set(29441, "-1"), 0);
  EXPECT_EQ(file_property(29441), "0");
  EXPECT_EQ(set(29441, "-1"), 33);  // no longer in it
  Hst$COMMIT();
  EXPECT_EQ(file_->run(Op::kRecords).value, 1);
  EXPECT_EQ(file_->run(Op::kClose).error, 0);
  // Joining needs an open file; on a closed one the setting answers 37.
  EXPECT_EQ(set(29441, "1"), 37);
}

TEST_F(Properties, BlobSizeAndContentsFromAHandle) {
  // The comma and the trailing word are passed over, which leaves 1000.
  EXPECT_EQ(set_blob(31929, "1,000 bytes"), 0);
  EXPECT_EQ(blob_property(31929), "1000");
  EXPECT_EQ(blob_property(31899), "1");
  // The slice asks for 998 to 1100 but the BLOB ends at 1000, so two bytes come back, both zero
  // because setting the size fills with zeros.
  EXPECT_EQ(file_->run(Op::kBlobGetSlice, {}, {kBlob, 998, 1100}).text, std::string(2, '\0'));

  // The block is moveable, so it must be locked to get a pointer for the copy; the property is
  // given the handle itself, as a number.
  platform::HGLOBAL block = platform::GlobalAlloc(platform::GMEM_MOVEABLE, 3);
  std::memcpy(platform::GlobalLock(block), "xyz", 3);
  platform::GlobalUnlock(block);
  EXPECT_EQ(set_blob(31894, address(block)), 0);
  EXPECT_EQ(blob_property(31929), "3");
  // The test still owns its block after the call. The BLOB reads "xyz" after this, so it holds a
  // copy of its own.
  platform::GlobalFree(block);

  // The BLOB's own handle copies nothing onto itself.
  EXPECT_EQ(set_blob(31894, blob_property(31894)), 0);
  // Reading up to 10 stops at the end of the 3 bytes.
  EXPECT_EQ(file_->run(Op::kBlobGetSlice, {}, {kBlob, 0, 10}).text, "xyz");

  // Handle 0 empties the BLOB, and an empty BLOB answers 0 as its handle.
  EXPECT_EQ(set_blob(31894, "0"), 0);
  EXPECT_EQ(blob_property(31929), "0");
  EXPECT_EQ(blob_property(31894), "0");
  EXPECT_EQ(set_blob(31894, "1", 1), 80);  // NOTES is no BLOB
}

// The handle comes from a text: a number that names no live block of the
// process is refused, and the BLOB stays as it was.
TEST_F(Properties, BlobRefusesHandlesThatNameNoBlock) {
  // Gives the BLOB a known size, which must still be there after each refusal.
  EXPECT_EQ(set_blob(31929, "4"), 0);
  platform::HGLOBAL freed = platform::GlobalAlloc(platform::GMEM_MOVEABLE, 64);
  // The number is taken while the block lives, so after the free it names a block that is gone.
  const std::string freed_number = address(freed);
  platform::GlobalFree(freed);
  // Readable memory of this process, but not a block from GlobalAlloc, so its address must be
  // refused as well.
  char on_the_stack[64] = {};
  // The last number does not fit in 64 bits, so it tests the conversion of the text and not the
  // lookup of a block.
  for (const std::string& number : {freed_number, address(on_the_stack), std::string("12345678"),
                                    std::string("99999999999999999999999")}) {
    EXPECT_EQ(set_blob(31894, number), 5) << number;
    EXPECT_EQ(blob_property(31929), "4") << number;
  }
}

}  // namespace
}  // namespace vlr::entry

/*
 * Checks attach and detach by running a no-op on declared files, which is enough to attach the
 * driver's state, and then looking at the error, the OpenTable and the host blocks. A table of
 * declarations covers limits and layout rules, one larger declaration is compared descriptor by
 * descriptor, and further tests count live allocations after a detach and after a failure at each
 * allocation. The last fixture keeps one file attached and feeds definition texts to
 * set_key_components.
 */
#include <cstring>
#include <functional>
#include <string>

#include "entry/attach.h"
#include "entry/driver.h"
#include "entry/entry_testing.h"
#include "host/alloc.h"
#include "platform/falsewarnings.h"

using host::Op;

// Fields of the packed blocks are read by value (unary +) in checks: the test
// macros bind references, and a packed field cannot give one.
namespace vlr::entry {
namespace {

using host::HostError;

using program::ascending;
using program::descending;
using program::FileDeclaration;
using testing::DriverTest;


class AttachTest : public DriverTest {};

// One declaration and the host error number its attach must give; 0 also means that the file must
// end up with a table.
struct AttachCase {
  const char* name;
  std::function<void(FileDeclaration&)> declare;
  int error;
};

// All keys share the single field ID, so only their number can make the attach fail.
VLR_BEGIN_GCC_STRING_RESTRICT
void keys_on_id(FileDeclaration& d, int count) {
  d.field({.label = "ID"});
  for (int i = 0; i < count; ++i) d.key({.name = "K" + std::to_string(i), .components = {ascending(1)}});
}
VLR_END_GCC_STRING_RESTRICT

void memo_of(FileDeclaration& d, std::int32_t size) {
  d.field({.label = "ID"});
  d.memo({.name = "NOTES", .size = size});
}

// The key part is the text plus 5 bytes, and 4 more for the record number when the key allows
// duplicates: 7526 + 5 and 7522 + 9 both make 7531.
void key_on_string(FileDeclaration& d, std::int32_t size, std::uint32_t flags) {
  d.field({.label = "TEXT", .type = host::type::kString, .element_size = size});
  d.key({.name = "BY_TEXT", .components = {ascending(1)}, .flags = flags});
}

// Limits are tested in pairs, the largest accepted value and the one after it, so a change of a
// comparison by one shows up.
const AttachCase kAttachCases[] = {
    {"record of 15000 bytes", [](FileDeclaration& d) { d.field({.label = "ID"}); d.record_length(15000); }, 0},
    {"record of 15001 bytes", [](FileDeclaration& d) { d.field({.label = "ID"}); d.record_length(15001); }, 47},
    {"240 keys", [](FileDeclaration& d) { keys_on_id(d, 240); }, 0},
    {"241 keys", [](FileDeclaration& d) { keys_on_id(d, 241); }, 47},
    {"241 keys without a key array", [](FileDeclaration& d) { keys_on_id(d, 241); d.without_key_array(); }, 0},
    {"memo of 64000 bytes", [](FileDeclaration& d) { memo_of(d, 64000); }, 0},
    {"memo of 64001 bytes", [](FileDeclaration& d) { memo_of(d, 64001); }, 47},
    {"type 21 overlaying a field",
     [](FileDeclaration& d) {
       d.field({.label = "REF", .type = host::type::kLong});
       // Offset 0 puts this field over REF, which is what makes type 21 acceptable.
       d.field({.label = "MEMO", .type = host::type::kMemoReference, .offset = 0});
     },
     0},
    {"type 21 at its own offset",
     [](FileDeclaration& d) {
       d.field({.label = "REF", .type = host::type::kLong});
       // Without an offset the field follows REF at 4 and overlays nothing, so the same type is
       // refused with 79.
       d.field({.label = "MEMO", .type = host::type::kMemoReference});
     },
     79},
    {"key on a field of dimension 1",
     [](FileDeclaration& d) {
       d.field({.label = "CODES", .type = host::type::kShort, .element_size = 2, .dimensions = {1}});
       d.key({.name = "BY_CODES", .components = {ascending(1)}});
     },
     0},
    {"key on a field of dimension 2",
     [](FileDeclaration& d) {
       // Two elements are enough for a refusal as a key component, while the single element of the
       // case before is accepted.
       d.field({.label = "CODES", .type = host::type::kShort, .element_size = 2, .dimensions = {2}});
       d.key({.name = "BY_CODES", .components = {ascending(1)}});
     },
     75},
    {"key naming no field",
     [](FileDeclaration& d) {
       d.field({.label = "ID"});
       // Component numbers start at 1, so 2 is one past the only field.
       d.key({.name = "BAD", .components = {ascending(2)}});
     },
     75},
    {"layout not starting with a group",
     [](FileDeclaration& d) { d.field({.label = "ID"}); d.record_type(host::type::kLong); },
     75},
    {"field beyond the running offset",
     [](FileDeclaration& d) {
       d.field({.label = "ID"});
       // ID fills bytes 0 to 3 and the next free offset is 4; starting at 6 would leave a gap.
       d.field({.label = "LATER", .offset = 6});
     },
     75},
    {"overlay with no field at its offset",
     [](FileDeclaration& d) {
       d.field({.label = "ID"});
       // Offset 2 lies inside ID, but an overlay must start where an earlier field starts.
       d.field({.label = "PART", .type = host::type::kShort, .element_size = 2, .offset = 2});
     },
     75},
    {"unsupported type inside an overlaying group",
     [](FileDeclaration& d) {
       d.field({.label = "ID"});
       // The group starts at offset 0, over ID, and its member of an otherwise unsupported type
       // does not fail the attach.
       d.begin_group("VIEW", {}, 0);
       d.field({.label = "FLAG", .type = host::type::kBoolean, .element_size = 4});
       d.end_group();
     },
     0},
    {"key part of 7531 bytes", [](FileDeclaration& d) { key_on_string(d, 7526, 0); }, 0},
    {"key part of 7532 bytes", [](FileDeclaration& d) { key_on_string(d, 7527, 0); }, 47},
    {"key part of 7531 bytes with duplicates",
     [](FileDeclaration& d) { key_on_string(d, 7522, kKeyDuplicates); }, 0},
    {"key part of 7532 bytes with duplicates",
     [](FileDeclaration& d) { key_on_string(d, 7523, kKeyDuplicates); }, 47},
};

TEST_F(AttachTest, CasesOfTheDeclaration) {
  const std::int64_t baseline = host::live_blocks();
  for (const AttachCase& c : kAttachCases) {
    SCOPED_TRACE(c.name);
    FileDeclaration declaration("cases.vlr");
    c.declare(declaration);
    {
      // Lives in an inner scope so that its driver state is gone before the live blocks are
      // compared with the baseline.
      program::DeclaredFile file(declaration);
      program::Result result = file.run(Op::kNoOp);
      EXPECT_EQ(result.error, c.error);
      EXPECT_EQ(file.table() != nullptr, c.error == 0);
    }
    EXPECT_EQ(host::live_blocks(), baseline);
  }
}

TEST_F(AttachTest, DescriptorsFollowTheLayout) {
  FileDeclaration d("layout.vlr");
  d.driver_options("/NOCACHE").owner("secret").option_bits(0x7F);
  d.field({.label = "ID"});                                                          // 1 at 0
  d.field({.label = "NAME", .type = host::type::kString, .element_size = 10,
           .external_name = "FULL_NAME", .picture = "@s10"});                         // 2 at 4
  d.field({.label = "PRICE", .type = host::type::kDecimal, .element_size = 5, .decimals = 2});  // 3 at 14
  // Two elements of 6 + 2 bytes take 16 bytes, from 19 up to 35.
  d.begin_group("ADDR", {2});                                                         // 4 at 19
  d.field({.label = "STREET", .type = host::type::kString, .element_size = 6});       // 5 at 19
  d.field({.label = "ZIP", .type = host::type::kShort, .element_size = 2});           // 6 at 25
  d.end_group();
  // Lies over NAME and adds nothing to the record length, which stays 4 + 10 + 5 + 16 = 35.
  d.field({.label = "FIRST", .type = host::type::kByte, .element_size = 1, .offset = 4});  // 7 overlays 2
  d.key({.name = "BY_NAME", .components = {descending(2), ascending(1)},
         .flags = kKeyNoCase | kKeyOnDemand, .second_name = "N"});
  d.key({.name = "LATER", .components = {}, .flags = kKeyOnDemand});
  d.memo({.name = "NOTES", .size = 8, .flags = kMemoBinary});
  program::DeclaredFile file(d);
  ASSERT_EQ(file.run(Op::kNoOp).error, 0);
  const host::OpenTable* t = file.table();
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->file_name, "layout.vlr");
  EXPECT_STREQ(t->owner, "secret");
  EXPECT_STREQ(t->driver_options, "/NOCACHE");
  // The declared 0x7F loses its lowest bit on the way into the table.
  EXPECT_EQ(+t->option_bits, 0x3F);
  EXPECT_EQ(+t->record_length, 35);
  EXPECT_EQ(+t->record, file.record());
  EXPECT_EQ(+t->file, file.fcb());
  EXPECT_EQ(+t->registration, &VLR_DrvReg);

  ASSERT_EQ(+t->field_count, 7);
  const host::FieldDescriptor* f = t->fields;
  EXPECT_STREQ(f[1].file_name, "FULL_NAME");
  EXPECT_STREQ(f[1].label, "NAME");
  EXPECT_EQ(+f[1].no_external_name, 0);
  EXPECT_EQ(+f[1].typed.text.element_size, 10);
  EXPECT_STREQ(f[1].typed.text.picture, "@s10");
  // ID declares no external name, so its label serves as the file name and no_external_name is
  // set.
  EXPECT_STREQ(f[0].file_name, "ID");
  EXPECT_EQ(+f[0].no_external_name, 1);
  EXPECT_EQ(+f[2].typed.decimal.decimals, 2);
  EXPECT_EQ(+f[2].typed.decimal.element_size, 5);
  EXPECT_EQ(+f[3].offset, 19);
  EXPECT_EQ(+f[3].members, 2);
  EXPECT_EQ(+f[3].elements, 2);
  EXPECT_EQ(+f[3].total_size, 16);
  EXPECT_EQ(+f[5].offset, 25);
  // Item numbers count from 1 while the array counts from 0; overlaid_field below counts the same
  // way, so 2 means fields[1].
  EXPECT_EQ(+f[5].item_number, 6);
  EXPECT_EQ(+f[6].overlay, 1);
  EXPECT_EQ(+f[6].overlaid_field, 2);
  EXPECT_EQ(+f[1].overlay, 0);

  ASSERT_EQ(+t->key_count, 2);
  const host::KeyDescriptor& k = t->keys[0];
  EXPECT_EQ(+file.key(0)->drv_kcb, &t->keys[0]);
  EXPECT_EQ(+k.owner, t);
  EXPECT_EQ(+k.host_key, file.key(0));
  EXPECT_STREQ(k.name, "BY_NAME");
  EXPECT_STREQ(k.second_name, "N");
  EXPECT_EQ(+k.flags, host::kKeyFlagNoCase | host::kKeyFlagOnDemand);
  ASSERT_EQ(+k.component_count, 2);
  // The declaration's component 2 becomes a pointer to fields[1], with its direction kept beside
  // it.
  EXPECT_EQ(+k.components[0].field, &t->fields[1]);
  EXPECT_EQ(+k.components[0].descending, 1);
  EXPECT_EQ(+k.components[1].field, &t->fields[0]);
  EXPECT_EQ(+k.components[1].descending, 0);
  EXPECT_EQ(+t->keys[1].position, 1);
  // LATER is on demand and has no components, which adds the run-time flag; BY_NAME is on demand
  // too, but has components and does not get it.
  EXPECT_EQ(+t->keys[1].flags, host::kKeyFlagOnDemand | host::kKeyFlagRunTime);

  ASSERT_EQ(+t->memo_count, 1);
  const host::MemoDescriptor& m = t->memos[0];
  EXPECT_EQ(+file.memo(0)->descriptor, &t->memos[0]);
  EXPECT_EQ(+file.memo(0)->buffer, +m.buffer);
  EXPECT_EQ(+m.flags, kMemoBinary);
  // Compared by length, because build_memo writes exactly size spaces and no terminating zero.
  EXPECT_EQ(std::string(m.buffer, 8), std::string(8, ' '));
}

TEST_F(AttachTest, DetachFreesEverythingAndClearsTheHostBlocks) {
  const std::int64_t baseline = host::live_blocks();
  program::FileDeclaration d = testing::small_declaration();
  d.memo({.name = "NOTES", .size = 100});
  program::DeclaredFile file(d);
  ASSERT_EQ(file.run(Op::kNoOp).error, 0);
  EXPECT_GT(host::live_blocks(), baseline);
  // Called directly while the DeclaredFile is still alive, so the host's blocks can be examined
  // afterwards.
  EXPECT_EQ(detach(file.fcb()), HostError::kNone);
  EXPECT_EQ(+file.fcb()->open_table, nullptr);
  EXPECT_EQ(+file.memo(0)->buffer, nullptr);
  EXPECT_EQ(host::live_blocks(), baseline);
  EXPECT_EQ(calls_of("Hst$deactivate_drv").size(), 1u);
}

// Every allocation of an attach can fail: each gives 8 (or, for the block
// itself, no driver state) and leaves nothing allocated.
TEST_F(AttachTest, OutOfMemoryAtEachAllocation) {
  program::FileDeclaration d = testing::small_declaration();
  d.memo({.name = "NOTES", .size = 100});
  const std::int64_t baseline = host::live_blocks();
  bool attached = false;
  // Each round fails a later allocation until nth exceeds the number an attach makes and the
  // attach succeeds; the bound of 100 only stops a loop that never gets there.
  for (int nth = 1; nth < 100 && !attached; ++nth) {
    SCOPED_TRACE(nth);
    {
      program::DeclaredFile file(d);
      host::fail_allocation(nth);
      program::Result result = file.run(Op::kNoOp);
      // Switched off at once, so that no allocation after the attach is made to fail.
      host::fail_allocation(0);
      attached = file.table() != nullptr;
      // The first allocation is the OpenTable itself, whose failure is answered with 0 and no
      // driver state.
      if (nth == 1) {
        EXPECT_EQ(result.error, 0);
        EXPECT_FALSE(attached);
      } else {
        EXPECT_EQ(result.error, attached ? 0 : 8);
      }
    }
    EXPECT_EQ(host::live_blocks(), baseline);
  }
  // Shows that the loop ended with a successful attach and not at its bound, so every allocation
  // had its turn.
  EXPECT_TRUE(attached);
}

class KeyComponentsTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    program::FileDeclaration d("keys.vlr");
    d.field({.label = "a"});
    d.field({.label = "b"});
    d.field({.label = "C"});
    d.key({.name = "K", .components = {ascending(1)}});
    file_ = std::make_unique<program::DeclaredFile>(d);
    ASSERT_EQ(file_->run(Op::kNoOp).error, 0);
  }
  void TearDown() override {
    // The file goes first, while what DriverTest set up is still there for its detach.
    file_.reset();
    DriverTest::TearDown();
  }
  std::unique_ptr<program::DeclaredFile> file_;
};

TEST_F(KeyComponentsTest, DefinitionTexts) {
  host::OpenTable* t = file_->table();
  host::KeyDescriptor* key = &t->keys[0];
  struct Case {
    const char* text;
    int error;
    std::vector<std::pair<int, int>> components;  // field index, descending
  };
  // The cases run in order on one key, and a failing text must leave the components of the case
  // before. In "a ,b" the space after the name counts as part of it, so "a " matches no field and
  // the three components of the first case remain. "  B" finds field b whatever the case of the
  // letters, "a," fails on the empty name after the comma, and a text of spaces alone empties the
  // key without an error.
  const Case cases[] = {
      {"a, -b,+c", 0, {{0, 0}, {1, 1}, {2, 0}}},
      {"a ,b", 76, {{0, 0}, {1, 1}, {2, 0}}},
      {"  B", 0, {{1, 0}}},
      {"a,", 76, {{1, 0}}},
      {"x", 76, {{1, 0}}},
      {"   ", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(host::to_int(set_key_components(t, key, c.text)), c.error);
    // An ASSERT, because the loop below indexes the components by the expected count.
    ASSERT_EQ(+key->component_count, static_cast<int>(c.components.size()));
    for (std::size_t i = 0; i < c.components.size(); ++i) {
      EXPECT_EQ(+key->components[i].field, &t->fields[c.components[i].first]);
      EXPECT_EQ(+key->components[i].descending, c.components[i].second);
    }
  }
  // A missing text answers 8, unlike the 76 for a text that names no field.
  EXPECT_EQ(set_key_components(t, key, nullptr), HostError::kOutOfMemory);
}

}  // namespace
}  // namespace vlr::entry

#include <gtest/gtest.h>

#include "host/strings.h"
#include "program/declare.h"
#include "program/statements.h"

// Fields of the packed blocks are read by value (unary +) in checks: the test
// macros bind references, and a packed field cannot give one.
namespace {

using program::FieldDeclaration;

TEST(DeclarationTest, LayoutPlacesFieldsAndGroups) {
  program::FileDeclaration d("orders.vlr");
  EXPECT_EQ(d.field({.label = "ID"}), 1);
  EXPECT_EQ(d.begin_group("ADDR", {3}), 2);
  d.field({.label = "STREET", .type = host::type::kString, .element_size = 10});
  d.field({.label = "ZIP", .type = host::type::kShort, .element_size = 2});
  d.end_group();
  EXPECT_EQ(d.field({.label = "TOTAL", .type = host::type::kDouble, .element_size = 8}), 5);
  d.field({.label = "LOW", .type = host::type::kShort, .element_size = 2, .offset = 0});
  d.key({.name = "BY_ID", .components = {program::ascending(1)}});
  d.memo({.name = "NOTES", .size = 50, .flags = kMemoBlob});
  program::DeclaredFile file(d);

  const class_descriptor& layout = file.layout();
  EXPECT_EQ(layout.NFields(), 6);
  EXPECT_EQ(layout.FieldDesc(0)->type, host::type::kGroup);
  EXPECT_EQ(layout.FieldDesc(0)->members, 6);
  EXPECT_EQ(layout.FieldDesc(2)->offset, 4);
  EXPECT_EQ(layout.FieldDesc(2)->element_size, 12);
  EXPECT_EQ(layout.FieldDesc(2)->members, 2);
  EXPECT_EQ(layout.FieldDesc(4)->offset, 14);
  EXPECT_EQ(layout.FieldDesc(5)->offset, 40);
  EXPECT_EQ(layout.FieldDesc(6)->offset, 0);
  EXPECT_EQ(layout.FieldDesc(7), nullptr);

  HostFCB* fcb = file.fcb();
  EXPECT_EQ(+fcb->record_length, 48);
  EXPECT_EQ(std::string(fcb->name, static_cast<std::size_t>(fcb->name_length)), "orders.vlr");
  EXPECT_EQ(+fcb->key_count, 1);
  EXPECT_EQ(+fcb->keys[0], file.key(0));
  EXPECT_EQ(+file.key(0)->file, fcb);
  EXPECT_EQ(+file.key(0)->component_count, 1);
  EXPECT_EQ(+file.key(0)->components[0], 1);
  EXPECT_EQ(+fcb->memos[0]->flags, kMemoBlob);
  EXPECT_EQ(+fcb->memos[0]->size, 50);
  EXPECT_EQ(+fcb->open_table, nullptr);
  EXPECT_EQ(program::descending(1), -1);
  EXPECT_EQ(program::descending(3), ~2);
}

// A stand-in driver that answers with what it was given.
std::int32_t seen_operation = 0;
std::intptr_t seen_word = 0;
std::intptr_t echo_entry(std::int32_t operation, HostFCB*, std::intptr_t* args) {
  seen_operation = operation;
  seen_word = args[0];
  HostText first = Hst$PopTemp();
  HostText second = Hst$PopTemp();
  std::string answer = std::string(first.address) + "|" + second.address;
  Hst$freestr(first.address);
  Hst$freestr(second.address);
  Hst$PushString(answer.data(), static_cast<std::int32_t>(answer.size()));
  Hst$seterror(33);
  return 12;
}

TEST(DeclarationTest, StatementsPushStringOneOnTopAndReadTheResults) {
  program::stand_in_entry(&echo_entry);
  program::DeclaredFile file(program::FileDeclaration("x.vlr"));
  program::Result result = file.run(host::Op::kSetProperty, {"one", "two"}, {9});
  EXPECT_EQ(seen_operation, host::code(host::Op::kSetProperty));
  EXPECT_EQ(seen_word, 9);
  EXPECT_EQ(result.value, 12);
  EXPECT_EQ(result.text, "one|two");
  EXPECT_EQ(result.error, 33);
  EXPECT_EQ(host::string_stack_depth(), 0u);
  program::stand_in_entry(nullptr);
}

}  // namespace

/*
 * Runs filter expressions end to end: a text is parsed into a handle, the handle is annotated
 * against a declared file through a resolver, and the result is evaluated on the bytes now in the
 * record buffer. A fixture writes known values at hand-counted offsets, so tables of filters can
 * be checked for result, error code, position and message. Evaluation needs an annotation that
 * succeeded and answers -1 after a failed one. The host error code and the last filter error are
 * shared between calls, so tests clear the code where a stale value could mislead. Resolver counts
 * and live blocks show whether references and memory come back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter/expressions.h"
#include "filter/filter_eval.h"
#include "filter/filter_parser.h"
#include "host/alloc.h"
#include "host/errorstate.h"
#include "program/declare.h"

namespace {

// The resolver an index build gives: a field reference may be used when its
// address lies inside the record buffer it knows. It counts its calls.
class BufferResolver : public filter::FieldResolver {
 public:
  // Keeps the pointer and the length without copying the buffer, so the declared file must outlive
  // the resolver.
  BufferResolver(const std::uint8_t* buffer, std::int32_t length) : buffer_(buffer), length_(length) {}
  virtual ~BufferResolver() = default;

  // Counts before it tests, so a refused reference is counted too. That lets a test compare checks
  // with releases after a failure.
  int check_field(const Ufo* field) override {
    ++checks;
    return filter::address_in_buffer(Hst$AddressUfo(field), buffer_, length_);
  }
  void begin_annotation() override { ++annotations; }
  void end_annotation() override { --annotations; }
  // Takes ownership of the reference and frees it. When releases equals checks, every reference
  // that was offered has come back.
  void release_field(Ufo* field) override {
    ++releases;
    Hst$FreeUfo(field);
  }

  int checks = 0;
  int releases = 0;
  int annotations = 0;  // begun and not ended

 private:
  const std::uint8_t* buffer_;
  std::int32_t length_;
};

// A parsed expression freed at the end of the scope.
struct Parsed {
  // The handle is null when the text does not parse, and the tests look at it directly. The
  // destructor then passes that null on to Hst$FreeParsed.
  explicit Parsed(const std::string& text) : handle(Hst$ParseCString(text.c_str())) {}
  ~Parsed() { Hst$FreeParsed(handle); }
  HstParsed* handle;
};

// Writes the low byte first, whatever the byte order of the machine: 1000 is 0x03E8 and becomes E8
// 03. Negative values come in as their unsigned pattern, so -7 is stored as F9 FF.
void put16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Copies exactly the characters given, with no terminator and no padding. Callers spell out the
// trailing spaces, and a zero byte inside the text is kept.
void put_text(std::uint8_t* at, const std::string& text) { std::memcpy(at, text.data(), text.size()); }

using program::FieldDeclaration;
namespace t = host::type;

// A record with a field of every type that has a value, arrays, a dimensioned
// group, a prefixed label, overlays and a memo reference.
class FilterTest : public ::testing::Test {
 protected:
  // Fields without an explicit offset follow one another, and the numbers at the right are their
  // offsets in the record. The constructor writes to the same offsets by hand, so a field added or
  // resized in the middle means changing both.
  static program::FileDeclaration declaration() {
    program::FileDeclaration d("filter.vlr");
    d.field({.label = "ID", .type = t::kLong, .element_size = 4});                   // 0
    d.field({.label = "B", .type = t::kByte, .element_size = 1});                    // 4
    d.field({.label = "S", .type = t::kShort, .element_size = 2});                   // 5
    d.field({.label = "US", .type = t::kUnsignedShort, .element_size = 2});          // 7
    d.field({.label = "D", .type = t::kDate, .element_size = 4});                    // 9
    d.field({.label = "T", .type = t::kTime, .element_size = 4});                    // 13
    d.field({.label = "UL", .type = t::kUnsignedLong, .element_size = 4});           // 17
    d.field({.label = "F", .type = t::kFloat, .element_size = 4});                   // 21
    d.field({.label = "DB", .type = t::kDouble, .element_size = 8});                 // 25
    d.field({.label = "AMOUNT", .type = t::kDecimal, .element_size = 5, .decimals = 2});  // 33
    d.field({.label = "NAME", .type = t::kString, .element_size = 10});              // 38
    d.field({.label = "CNAME", .type = t::kCString, .element_size = 8});             // 48
    d.field({.label = "PNAME", .type = t::kPString, .element_size = 8});             // 56
    // One element is 6 + 2 = 8 bytes and there are two, so members of the second element lie 8
    // bytes further on: STREET[2] at 64 + 8 = 72 and ZIP[2] at 70 + 8 = 78.
    d.begin_group("ADDR", {2});                                                      // 64
    d.field({.label = "STREET", .type = t::kString, .element_size = 6});             //  +0
    d.field({.label = "ZIP", .type = t::kShort, .element_size = 2});                 //  +6
    d.end_group();                                                                   // 2 x 8
    d.field({.label = "SCORES", .type = t::kLong, .element_size = 4, .dimensions = {3}});    // 80
    d.field({.label = "GRID", .type = t::kByte, .element_size = 1, .dimensions = {2, 3}});  // 92
    d.field({.label = "PRE:CODE", .type = t::kString, .element_size = 4});           // 98
    // An array of one element may be named with or without its subscript; the evaluation table
    // uses both ONE and ONE[1].
    d.field({.label = "ONE", .type = t::kLong, .element_size = 4, .dimensions = {1}});       // 102
    // This label and the next differ only in case. Labels are matched without regard to case, so a
    // filter that names either one is refused as ambiguous.
    d.field({.label = "Twin", .type = t::kByte, .element_size = 1});                 // 106
    d.field({.label = "TWIN", .type = t::kByte, .element_size = 1});                 // 107
    // Offset 0 lays this field and the next over the bytes of ID. FLAG therefore reads 42, which
    // shows that a boolean keeps its stored number instead of becoming 1.
    d.field({.label = "FLAG", .type = t::kBoolean, .element_size = 4, .offset = 0});
    d.field({.label = "NOTES", .type = t::kMemoReference, .element_size = 4, .offset = 0});
    return d;
  }

  // The resolver takes the address and length of the record from file_, so file_ has to be
  // constructed first. The order of the member declarations decides that, not the order written
  // here.
  FilterTest() : file_(declaration()), resolver_(file_.record(), file_.fcb()->record_length) {
    std::uint8_t* r = file_.record();
    put32(r + 0, 42);
    // 200, like 65000 and 4000000000 below, is too large for the signed type of the same width, so
    // a read that extended the sign would give a negative number and fail its case.
    r[4] = 200;
    put16(r + 5, static_cast<std::uint16_t>(-7));
    put16(r + 7, 65000);
    put32(r + 9, 20240315);
    // Times are hundredths of a second plus 1: 4500000 hundredths are 45000 seconds, which is
    // 12:30:00.
    put32(r + 13, 4500001);
    put32(r + 17, 4000000000u);
    float f = 1.5f;
    std::memcpy(r + 21, &f, 4);
    double db = -2.25;
    std::memcpy(r + 25, &db, 8);
    // The high half of the first byte is the sign and its low half the first digit. The digits 0
    // 00 12 34 56 make 123456, and two decimals give 1234.56.
    const std::uint8_t amount[] = {0xF0, 0x00, 0x12, 0x34, 0x56};  // -1234.56
    std::memcpy(r + 33, amount, 5);
    put_text(r + 38, "Smith     ");
    // The explicit length keeps the zero byte and what follows it. The z bytes must not show up in
    // the value, which ends at the zero.
    put_text(r + 48, std::string("abc\0zzzz", 8));
    // The first byte is the length, 3, so the value is xyz and the bytes of JUNK lie beyond it.
    put_text(r + 56, std::string("\x03xyzJUNK", 8));
    put_text(r + 64, "Main  ");
    put16(r + 70, 1000);
    put_text(r + 72, "Elm   ");
    put16(r + 78, 2000);
    put32(r + 80, 10);
    put32(r + 84, 20);
    put32(r + 88, 30);
    // Fills GRID with 1 to 6 in storage order, where the last subscript runs fastest. GRID[2,1] is
    // element (2 - 1) * 3 + (1 - 1) = 3 counted from 0, and so holds 4.
    for (int i = 0; i < 6; ++i) r[92 + i] = static_cast<std::uint8_t>(i + 1);
    put_text(r + 98, "AB  ");
    put32(r + 102, 7);
  }

  // Parses and annotates; answers the host error (0 when both succeed).
  int prepare(Parsed& parsed) {
    // A null handle means the parser has already set the host error, so that code is returned and
    // annotation is skipped.
    if (parsed.handle == nullptr) return _Hst$ErrCodeVal();
    return Hst$AnnotateParsed(parsed.handle, file_.fcb(), &resolver_);
  }

  // Must stay declared before resolver_, which is built from it and points into its record.
  program::DeclaredFile file_;
  BufferResolver resolver_;
};

// Guards the hand-counted offsets at a few points, so that a layout change shows up here and not
// as puzzling values elsewhere. Item numbers start at 1 and groups count as items: ADDR is 14,
// SCORES 17 and ONE 20. The last field is one byte at 107, which makes the record 108 bytes long.
TEST_F(FilterTest, RecordLayoutIsWhereTheFixtureWritesIt) {
  ASSERT_EQ(file_.layout().FieldDesc(14)->offset, 64);
  ASSERT_EQ(file_.layout().FieldDesc(17)->offset, 80);
  ASSERT_EQ(file_.layout().FieldDesc(20)->offset, 102);
  ASSERT_EQ(+file_.fcb()->record_length, 108);
}

TEST_F(FilterTest, EvaluatesEveryTypeOperatorAndFunction) {
  struct Case {
    const char* filter;
    bool holds;
  };
  // Most of these turn on one rule each. In ID = 1 OR ID = 42 AND B = 0 the AND is taken first and
  // fails because B is 200, so the whole is false. ADDR[2] is greater than 'Elm' because the group
  // is read as one text: the bytes D0 07 of ZIP[2] follow the spaces of STREET[2] and keep them
  // from being trimmed.
  const Case cases[] = {
      // numbers of every type, as the host stores them
      {"ID = 42", true}, {"id = 42", true}, {"ID <> 42", false}, {"ID > 41 AND ID < 43", true},
      {"ID >= 42 AND ID <= 42", true}, {"B = 200", true}, {"S = -7", true}, {"S < -6", true},
      {"US = 65000", true}, {"D >= 20240101 AND D < 20250101", true}, {"T = 4500001", true},
      {"UL = 4000000000", true}, {"F = 1.5", true}, {"DB = -2.25", true}, {"AMOUNT = -1234.56", true},
      {"AMOUNT < -1234.55", true}, {"FLAG = 42", true}, {"ONE = 7", true}, {"ONE[1] = 7", true},
      // number forms
      {"ID = 4.2e1", true}, {"ID = 42.0", true}, {"-ID = -42", true}, {"- -42 = ID", true},
      {"ID > .5", true}, {"ID = 420E-1", true}, {"ID = 42.", true},
      // texts: trailing spaces never count, bytes compare case-sensitively
      {"NAME = 'Smith'", true}, {"NAME = 'Smith   '", true}, {"NAME = 'smith'", false},
      {"NAME = ' Smith'", false}, {"NAME < 'Smiths'", true}, {"NAME > 'Smit'", true},
      {"NAME = \"Smith\"", true}, {"CNAME = 'abc'", true}, {"PNAME = 'xyz'", true},
      {"'it''s' = \"it's\"", true}, {"'' = ''", true}, {"'a' < 'b'", true}, {"'\xE9' > 'z'", true},
      // functions
      {"UPPER(NAME) = 'SMITH'", true}, {"LOWER(NAME) = 'smith'", true}, {"upper(lower(NAME)) = 'SMITH'", true},
      {"TRIM('  Smith  ') = NAME", true}, {"LEN(NAME) = 5", true}, {"LEN(PNAME) = 3", true},
      {"LEN('') = 0", true}, {"CONTAINS(NAME, 'mit')", true}, {"CONTAINS(NAME, 'MIT')", false},
      {"CONTAINS(UPPER(NAME), 'MIT')", true}, {"CONTAINS(NAME, '')", true}, {"CONTAINS('ab', 'abc')", false},
      {"CONTAINS(NAME, 'Smith ')", true},
      // arrays, members of a dimensioned group, prefixed labels
      {"STREET[1] = 'Main'", true}, {"STREET[2] = 'Elm'", true}, {"ZIP[1] = 1000", true},
      {"ZIP[2] = 2000", true}, {"SCORES[1] = 10", true}, {"SCORES[3] = 30", true}, {"GRID[1,3] = 3", true},
      {"GRID[2,1] = 4", true}, {"GRID[2,3] = 6", true}, {"ADDR[2] > 'Elm'", true}, {"PRE:CODE = 'AB'", true}, {"pre:code = 'AB'", true},
      // precedence: NOT binds tighter than AND, AND tighter than OR
      {"ID = 1 OR ID = 42 AND B = 0", false}, {"(ID = 1 OR ID = 42) AND B = 200", true},
      {"NOT ID = 1 AND B = 200", true}, {"NOT (ID = 42 OR B = 0)", false}, {"ID = 1 OR NOT B = 0", true},
      {"ID = 42 AND B = 200 AND S = -7 AND US = 1", false}, {"ID = 1 OR B = 1 OR S = 1 OR US = 65000", true},
      {"NOT NOT ID = 42", true}, {"((ID = 42))", true},
      // BETWEEN and IN
      {"ID BETWEEN 40 AND 45", true}, {"ID BETWEEN 42 AND 42", true}, {"ID NOT BETWEEN 40 AND 45", false},
      {"NAME BETWEEN 'S' AND 'T'", true}, {"ID BETWEEN 1 AND 2 OR B = 200", true},
      {"ID IN (1, 42, 3)", true}, {"ID NOT IN (1, 2)", true}, {"NAME IN ('Jones', 'Smith')", true},
      {"UPPER(NAME) IN ('Smith')", false},
      // numbers stand for "is not zero"
      {"FLAG", true}, {"NOT FLAG", false}, {"B AND ID", true}, {"0", false}, {"NOT 0 AND 1", true},
  };
  for (const Case& c : cases) {
    // A new handle for each filter, freed at the end of the round, so no case can lean on the
    // annotation of another.
    Parsed parsed(c.filter);
    ASSERT_EQ(prepare(parsed), 0) << c.filter << ": " << filter::last_filter_error().message;
    // The two modes must give opposite answers. Checking both also tells a false condition, 0 and
    // 1, from a failed evaluation, which answers -1.
    EXPECT_EQ(Hst$EvalS(parsed.handle, kEvalHolds), c.holds ? 1 : 0) << c.filter;
    EXPECT_EQ(Hst$EvalS(parsed.handle, kEvalLeaveOut), c.holds ? 0 : 1) << c.filter;
  }
}

TEST_F(FilterTest, EvaluationReadsTheRecordNowInTheBufferAndChangesNothing) {
  Parsed parsed("ID = 42 AND UPPER(NAME) = 'SMITH'");
  ASSERT_EQ(prepare(parsed), 0);
  // Plants an error code before evaluating. It must still be there at the end, which shows that a
  // successful evaluation neither sets nor clears the host error.
  Hst$seterror(33);
  EXPECT_EQ(Hst$EvalS(parsed.handle, kEvalLeaveOut), 0);
  // Only the record changes, with no new annotation between the calls, so the answer can change
  // only if evaluation reads the buffer afresh.
  put32(file_.record(), 43);
  EXPECT_EQ(Hst$EvalS(parsed.handle, kEvalLeaveOut), 1);
  put32(file_.record(), 42);
  put_text(file_.record() + 38, "SMITH     ");
  EXPECT_EQ(Hst$EvalS(parsed.handle, kEvalLeaveOut), 0);
  EXPECT_EQ(_Hst$ErrCodeVal(), 33);
  Hst$clearerror();
}

TEST_F(FilterTest, SyntaxErrorsSayWhereAndWhat) {
  struct Case {
    const char* filter;
    std::uint32_t position;
    const char* message;
  };
  // Positions count characters from 1, and the end of the text is one past the last: "ID =" has 4
  // characters, so the missing operand is at 5. An unclosed text is reported at its opening quote,
  // while an unclosed parenthesis is reported where the closing one was expected and the message
  // names the opening one.
  const Case cases[] = {
      {"", 1, "character 1: expected a field, a number, a text or '(', found the end of the text"},
      {"ID =", 5, "character 5: expected a field, a number, a text or '(', found the end of the text"},
      {"ID = 42)", 8, "character 8: expected AND, OR or the end of the text, found ')'"},
      {"ID = 42 NAME", 9, "character 9: expected AND, OR or the end of the text, found the label NAME"},
      {"(ID = 42", 9, "character 9: expected ')' to close '(' at 1, found the end of the text"},
      {"ID = 'abc", 6, "character 6: text without its closing '"},
      {"ID = 12abc", 6, "character 6: malformed number 12abc"},
      {"ID = 1.2.3", 6, "character 6: malformed number 1.2.3"},
      {"ID # 3", 4, "character 4: unexpected character '#'"},
      {"ID = \x01", 6, "character 6: unexpected character '?'"},
      {"ID NOT 3", 8, "character 8: expected BETWEEN or IN after NOT, found the number 3"},
      {"ID BETWEEN 1 OR 3", 14, "character 14: expected AND between the bounds of BETWEEN, found OR"},
      {"ID IN 1", 7, "character 7: expected '(' after IN, found the number 1"},
      {"ID IN (1, 2", 12, "character 12: expected ')' to close the list of IN at 4, found the end of the text"},
      {"FOO(ID) = 1", 1, "character 1: unknown function FOO"},
      {"UPPER(NAME, ID) = 'x'", 1, "character 1: UPPER takes 1 argument, given 2"},
      {"CONTAINS(NAME)", 1, "character 1: CONTAINS takes 2 arguments, given 1"},
      {"SCORES[0] = 1", 8, "character 8: expected a subscript (a whole number from 1), found the number 0"},
      {"SCORES[1.5] = 1", 8, "character 8: expected a subscript (a whole number from 1), found the number 1.5"},
      {"SCORES[1 = 1", 10, "character 10: expected ']' after the subscripts of SCORES, found '='"},
      {"ID = 1e999", 6, "character 6: the number 1e999 is out of range"},
      {"ID = 1 = 1", 8, "character 8: expected AND, OR or the end of the text, found '='"},
      {"ID = = 1", 6, "character 6: expected a field, a number, a text or '(', found '='"},
      {"ID = 1 AND", 11, "character 11: expected a field, a number, a text or '(', found the end of the text"},
  };
  for (const Case& c : cases) {
    // Cleared so that the 76 seen below must come from this parse and not from the case before.
    Hst$clearerror();
    EXPECT_EQ(Hst$ParseCString(c.filter), nullptr) << c.filter;
    EXPECT_EQ(_Hst$ErrCodeVal(), 76) << c.filter;
    const filter::FilterError& error = filter::last_filter_error();
    EXPECT_EQ(error.fault, filter::FilterFault::kSyntax) << c.filter;
    EXPECT_EQ(error.position, c.position) << c.filter;
    EXPECT_EQ(error.message, c.message) << c.filter;
  }
  // A null pointer is answered like a syntax error, with a null handle and code 76.
  EXPECT_EQ(Hst$ParseCString(nullptr), nullptr);
  EXPECT_EQ(_Hst$ErrCodeVal(), 76);
  Hst$clearerror();
}

TEST_F(FilterTest, AnnotationRefusesWhatCannotBeRead) {
  struct Case {
    const char* filter;
    int error;
    filter::FilterFault fault;
    std::uint32_t position;
    const char* message;
  };
  using F = filter::FilterFault;
  // All of these parse, so the fault is found only when labels, subscripts and types are resolved.
  // A type fault points at the operand that does not fit: in ID = 'x' that is the text at 6, not
  // the field at 1.
  const Case cases[] = {
      {"NOPE = 1", 76, F::kUnknownField, 1, "no field is labelled NOPE"},
      {"ID = 1 OR NAM = 'x'", 76, F::kUnknownField, 11, "no field is labelled NAM"},
      {"twin = 1", 76, F::kAmbiguousField, 1, "the label twin names more than one field"},
      {"NAME = 1", 76, F::kType, 8, "cannot compare a text with a number"},
      {"ID = 'x'", 76, F::kType, 6, "cannot compare a number with a text"},
      {"ID IN (1, 'x')", 76, F::kType, 11, "cannot compare a number with a text"},
      {"NAME BETWEEN 'a' AND 3", 76, F::kType, 22, "cannot compare a text with a number"},
      {"NAME", 76, F::kType, 1, "the filter is a text; compare it with something"},
      {"NAME AND ID = 1", 76, F::kType, 1, "expected a condition, found a text"},
      {"NOT NAME", 76, F::kType, 5, "expected a condition, found a text"},
      {"(ID = 1) = (ID = 2)", 76, F::kType, 2, "a condition cannot be compared; compare numbers or texts"},
      {"LEN(ID) = 1", 76, F::kType, 5, "expected a text, found a number"},
      {"CONTAINS(NAME, ID)", 76, F::kType, 16, "expected a text, found a number"},
      {"-NAME = 1", 76, F::kType, 2, "expected a number, found a text"},
      {"UPPER(ID = 1) = 'x'", 76, F::kType, 7, "expected a text, found a condition"},
      {"SCORES = 1", 76, F::kSubscript, 1, "SCORES takes 1 subscript"},
      {"SCORES[4] = 1", 76, F::kSubscript, 1, "subscript 1 of SCORES is 4, beyond its 3 elements"},
      {"GRID[1] = 1", 76, F::kSubscript, 1, "GRID takes 2 subscripts"},
      {"GRID[1,4] = 1", 76, F::kSubscript, 1, "subscript 2 of GRID is 4, beyond its 3 elements"},
      {"ID[1] = 1", 76, F::kSubscript, 1, "ID takes no subscripts"},
      {"STREET = 'x'", 76, F::kSubscript, 1, "STREET takes 1 subscript"},
      {"ZIP[3] = 1", 76, F::kSubscript, 1, "subscript 1 of ZIP is 3, beyond its 2 elements"},
      {"NOTES = 1", 79, F::kUnreadableField, 1, "the field NOTES is of type 21, which has no value in a filter"},
  };
  for (const Case& c : cases) {
    Hst$clearerror();
    Parsed parsed(c.filter);
    ASSERT_NE(parsed.handle, nullptr) << c.filter;
    EXPECT_EQ(Hst$AnnotateParsed(parsed.handle, file_.fcb(), &resolver_), c.error) << c.filter;
    // Has to be read before the evaluation below, which replaces the code with 80.
    EXPECT_EQ(_Hst$ErrCodeVal(), c.error) << c.filter;
    const filter::FilterError& error = filter::last_filter_error();
    EXPECT_EQ(error.fault, c.fault) << c.filter;
    EXPECT_EQ(error.position, c.position) << c.filter;
    // The table leaves out the position prefix, which is put together here from the expected
    // position.
    EXPECT_EQ(error.message, "character " + std::to_string(c.position) + ": " + c.message) << c.filter;
    // A failed annotation cannot be evaluated.
    EXPECT_EQ(Hst$EvalS(parsed.handle, kEvalLeaveOut), -1) << c.filter;
    EXPECT_EQ(_Hst$ErrCodeVal(), 80) << c.filter;
  }
  // Holds over all the cases together: a reference accepted before the fault was found must be
  // given back as well as a refused one. The count of open annotations is 0 only if each begin was
  // matched by an end, even on failure.
  EXPECT_EQ(resolver_.checks, resolver_.releases);
  EXPECT_EQ(resolver_.annotations, 0);
  Hst$clearerror();
}

TEST_F(FilterTest, EveryFieldReferenceGoesBackToTheResolver) {
  // Taken before the scope opens, since the last release and the final block count can be checked
  // only after Parsed has been destroyed.
  const std::int64_t blocks = host::live_blocks();
  {
    Parsed parsed("ID = 42 AND NAME = 'Smith' AND SCORES[2] = 20");
    ASSERT_EQ(prepare(parsed), 0);
    EXPECT_EQ(resolver_.checks, 3);
    EXPECT_EQ(resolver_.releases, 0);
    EXPECT_EQ(resolver_.annotations, 0);
    // Annotating again hands the earlier references back first.
    ASSERT_EQ(prepare(parsed), 0);
    // Three references are made anew, which brings the checks to 3 + 3 = 6, and the first three
    // are released. The second three stay in use until the handle is freed, giving 6 releases in
    // all.
    EXPECT_EQ(resolver_.checks, 6);
    EXPECT_EQ(resolver_.releases, 3);
    EXPECT_EQ(Hst$EvalS(parsed.handle, kEvalHolds), 1);
  }
  EXPECT_EQ(resolver_.releases, 6);
  EXPECT_EQ(host::live_blocks(), blocks);
}

TEST_F(FilterTest, ResolverDecidesWhetherAFieldMayBeRead) {
  // A resolver that knows only the first 8 bytes as the record: fields beyond
  // are refused by its address test.
  BufferResolver narrow(file_.record(), 8);
  Parsed parsed("ID = 42 AND NAME = 'Smith'");
  ASSERT_NE(parsed.handle, nullptr);
  EXPECT_EQ(Hst$AnnotateParsed(parsed.handle, file_.fcb(), &narrow), 75);
  EXPECT_EQ(filter::last_filter_error().message, "character 13: the field NAME does not lie inside the record buffer");
  EXPECT_EQ(narrow.checks, 2);
  EXPECT_EQ(narrow.releases, 2);  // the refused one and the one accepted before it
  EXPECT_EQ(Hst$EvalS(parsed.handle, kEvalHolds), -1);
  Hst$clearerror();
}

// Uses its own file, whose record is shorter than its fields claim. Both guards are tried: the
// resolver looks at where an element starts, the host at whether all its bytes fit.
TEST(FilterRecordTest, FieldsOutsideTheRecordBufferAreNeverRead) {
  program::FileDeclaration d("short.vlr");
  d.field({.label = "ID", .type = t::kLong, .element_size = 4});     // 0..3
  d.field({.label = "TAIL", .type = t::kLong, .element_size = 4});   // 4..7: runs past the end
  d.field({.label = "FAR", .type = t::kString, .element_size = 4});  // 8..11: starts past it
  // Lies over the record from its start with 8 elements, of which 6 fit. ARR[7] is a valid
  // subscript but begins at offset 6, the first byte outside.
  d.field({.label = "ARR", .type = t::kByte, .element_size = 1, .dimensions = {8}, .offset = 0});
  // Begins 4 bytes before the buffer. The unsigned distance from the start wraps to a huge number,
  // so the single comparison in address_in_buffer refuses it.
  d.field({.label = "NEG", .type = t::kByte, .element_size = 1, .offset = -4});
  // Cuts the record to 6 bytes although the fields above reach to 12.
  d.record_length(6);
  program::DeclaredFile file(d);
  BufferResolver resolver(file.record(), file.fcb()->record_length);

  struct Case {
    const char* filter;
    int error;
    int checks;
  };
  const Case cases[] = {
      {"ID = 0", 0, 1},
      {"ARR[6] = 0", 0, 1},
      {"TAIL = 0", 75, 1},  // the resolver accepts its start; the host refuses its end
      {"FAR = 'x'", 75, 1},  // the resolver refuses it
      {"ARR[7] = 0", 75, 1},
      {"NEG = 0", 75, 1},
  };
  for (const Case& c : cases) {
    // The handle of the round before is already destroyed, so its releases are wiped here and do
    // not count towards this case.
    resolver.checks = resolver.releases = 0;
    Parsed parsed(c.filter);
    ASSERT_NE(parsed.handle, nullptr) << c.filter;
    EXPECT_EQ(Hst$AnnotateParsed(parsed.handle, file.fcb(), &resolver), c.error) << c.filter;
    EXPECT_EQ(resolver.checks, c.checks) << c.filter;
    // After a success the expression still holds its reference, so nothing has been released yet.
    // After a failure it must be back before Hst$AnnotateParsed returns.
    EXPECT_EQ(resolver.releases, c.error != 0 ? c.checks : 0) << c.filter;
  }
  Hst$clearerror();
}

TEST_F(FilterTest, NestingAndLengthAreBounded) {
  // Puts the opener depth times before a plain comparison and the closer as often after it. The
  // results are only parsed: UPPER around a condition would fail annotation.
  auto nested = [](int depth, const std::string& open, const std::string& close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += "ID = 42";
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  for (auto [open, close] : {std::pair{"(", ")"}, {"NOT ", ""}, {"UPPER(", ")"}}) {
    std::string deepest = nested(filter::kMaxFilterDepth, open, close);
    Parsed ok(deepest);
    EXPECT_NE(ok.handle, nullptr) << open;
    Parsed too_deep(nested(filter::kMaxFilterDepth + 1, open, close));
    EXPECT_EQ(too_deep.handle, nullptr) << open;
    EXPECT_EQ(_Hst$ErrCodeVal(), 76);
    EXPECT_EQ(filter::last_filter_error().fault, filter::FilterFault::kTooDeep);
    // The fault lies at the first character of the opener that is one too many. For "NOT " that is
    // 4 characters for each allowed level, plus 1.
    EXPECT_EQ(filter::last_filter_error().position,
              static_cast<std::uint32_t>(filter::kMaxFilterDepth * std::strlen(open) + 1));
  }
  {
    // Signs cancel in pairs, so the comparison with 42 holds only while kMaxFilterDepth is even.
    std::string minus(filter::kMaxFilterDepth, '-');
    Parsed ok("ID = " + minus + "42");
    ASSERT_EQ(prepare(ok), 0);
    EXPECT_EQ(Hst$EvalS(ok.handle, kEvalHolds), 1);
    Parsed too_deep("ID = -" + minus + "42");
    EXPECT_EQ(filter::last_filter_error().fault, filter::FilterFault::kTooDeep);
  }

  // A long chain is not deep: it is one node.
  std::string chain = "ID = 42";
  while (chain.size() < filter::kMaxFilterLength - 20) chain += " AND B = 200 OR ID = 1";
  // AND binds tighter, so the chain begins with ID = 42 AND B = 200. That group is true and every
  // later one, which needs ID = 1, is false, so the whole holds.
  Parsed long_chain(chain);
  ASSERT_EQ(prepare(long_chain), 0);
  EXPECT_EQ(Hst$EvalS(long_chain.handle, kEvalHolds), 1);

  // "ID = 42" is 7 characters long, and the spaces fill the text to exactly the limit.
  std::string longest = "ID = 42" + std::string(filter::kMaxFilterLength - 7, ' ');
  Parsed at_limit(longest);
  EXPECT_NE(at_limit.handle, nullptr);
  // Even a trailing space counts towards the length, and the position reported is that of the
  // first character over the limit.
  Parsed beyond(longest + " ");
  EXPECT_EQ(beyond.handle, nullptr);
  EXPECT_EQ(filter::last_filter_error().fault, filter::FilterFault::kTooLong);
  EXPECT_EQ(filter::last_filter_error().position, filter::kMaxFilterLength + 1);
  Hst$clearerror();
}

TEST_F(FilterTest, MemoryFailuresAreReportedAndLeaveNothingBehind) {
  const std::int64_t blocks = host::live_blocks();
  // Makes the next allocation fail. The failure strikes once, as the parse further down succeeds
  // without a reset.
  host::fail_allocation(1);
  EXPECT_EQ(Hst$ParseCString("ID = 42"), nullptr);
  EXPECT_EQ(_Hst$ErrCodeVal(), 8);

  Parsed parsed("ID = 42 AND B = 200");
  ASSERT_NE(parsed.handle, nullptr);
  host::fail_allocation(2);  // the second field reference
  EXPECT_EQ(Hst$AnnotateParsed(parsed.handle, file_.fcb(), &resolver_), 8);
  EXPECT_EQ(filter::last_filter_error().fault, filter::FilterFault::kOutOfMemory);
  // The reference to ID was already made when the one for B failed, and it must be handed back.
  EXPECT_EQ(resolver_.releases, 1);
  // The parsed expression survives the failed annotation, so the same handle can be annotated
  // again and evaluated.
  EXPECT_EQ(Hst$AnnotateParsed(parsed.handle, file_.fcb(), &resolver_), 0);
  EXPECT_EQ(Hst$EvalS(parsed.handle, kEvalHolds), 1);
  host::fail_allocation(0);
  // Freed by hand so that the blocks can be counted while parsed is still in scope. Clearing the
  // handle keeps the destructor from freeing it a second time.
  Hst$FreeParsed(parsed.handle);
  parsed.handle = nullptr;
  EXPECT_EQ(host::live_blocks(), blocks);
  Hst$clearerror();
}

TEST(FilterTextTest, CaseMapsComposeAndKeepSpaces) {
  const auto& upper = filter::upper_case_map();
  const auto& lower = filter::lower_case_map();
  for (int c = 0; c < 256; ++c) {
    // Of two nested case functions only the outer one matters, so UPPER(LOWER(x)) equals UPPER(x)
    // for every byte.
    EXPECT_EQ(upper[lower[c]], upper[c]) << c;
    EXPECT_EQ(lower[upper[c]], lower[c]) << c;
    // A space stays a space and no other byte becomes one, so trimming gives the same text before
    // or after the case is changed.
    EXPECT_EQ(upper[c] == ' ', c == ' ') << c;
    EXPECT_EQ(lower[c] == ' ', c == ' ') << c;
  }
  // Case mapping reaches beyond ASCII: in Latin-1 these two bytes are the small and capital e with
  // acute accent.
  EXPECT_EQ(upper[0xE9], 0xC9);
  EXPECT_EQ(lower[0xC9], 0xE9);
}

}  // namespace

// The command line as a table of argument lists and what each gives.
#include "arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands.h"
#include "platform/falsewarnings.h"
#include "platform/scratch_folder_testing.h"
#include "tool_testing.h"

namespace {

VLR_BEGIN_GCC_STRING_RESTRICT
VLR_BEGIN_GCC_AGGREGATE_VECTORS

using vlrtool::Arguments;
using vlrtool::Command;
using vlrtool::Parsed;

// Fills the run field; parse_arguments, usage_line and help_text do not call it.
int run_nothing(const Arguments&) { return 0; }

// Has one option of each kind: a required one, a repeated one, one with fixed choices and a
// switch. usage and details stay null, so the help is built from the other fields, and the
// expected texts below follow the order of the options here.
const Command kSample = {
    .name = "sample",
    .operands = "NAME",
    .summary = "a command to parse with",
    .options = {{.name = "--from", .value = "FILE", .help = "where from", .required = true},
                {.name = "--key", .value = "KEY", .help = "a key", .repeated = true},
                {.name = "--format", .value = "FORMAT", .help = "how", .choices = "text|csv"},
                {.name = "--json", .help = "as JSON"}},
    .run = run_nothing,
};

// What a parse gave, as one text: "bad: WHY", "help", or the operands and
// the options with their values.
std::string outcome(std::vector<std::string> args) {
  const Parsed parsed = vlrtool::parse_arguments(kSample, args);
  if (parsed.outcome == Parsed::kBadUsage) return "bad: " + parsed.problem;
  if (parsed.outcome == Parsed::kHelp) return "help";
  std::string out;
  for (const std::string& operand : parsed.arguments.operands()) out += "[" + operand + "]";
  // Options come out in this fixed order rather than as typed, and a switch shows as "--json="
  // because its stored value is empty. An option added to kSample stays out of the text until it
  // is listed here too.
  for (const char* option : {"--from", "--key", "--format", "--json"}) {
    for (const std::string& value : parsed.arguments.values(option)) out += " " + std::string(option) + "=" + value;
  }
  return out;
}

// The rows pin down precedence as well as syntax. "--nope" before "-h" is a fault, while "-h"
// before "--nope" is help; "-A,B" after "--key" stays a value; and "--fromm" is not taken for
// "--from", since names must match in full.
TEST(ArgumentParser, ArgumentListsAndWhatTheyGive) {
  const struct {
    std::vector<std::string> args;
    const char* gives;
  } cases[] = {
      {{"n", "--from", "f"}, "[n] --from=f"},
      {{"n", "--from=f"}, "[n] --from=f"},
      {{"--from=a=b", "n"}, "[n] --from=a=b"},
      {{"n", "--from="}, "[n] --from="},
      {{"n", "--from", "-"}, "[n] --from=-"},
      {{"n", "--from", "f", "--key", "-A,B", "--key=C"}, "[n] --from=f --key=-A,B --key=C"},
      {{"n", "--from", "f", "--format=csv", "--json"}, "[n] --from=f --format=csv --json="},
      {{"--from", "f", "--", "-n"}, "[-n] --from=f"},
      {{"-", "--from", "f"}, "[-] --from=f"},
      {{"n", "--help"}, "help"},
      {{"--nope", "-h"}, "bad: unknown option --nope"},
      {{"-h", "--nope"}, "help"},
      {{"n", "--from", "f", "--fromm", "g"}, "bad: unknown option --fromm"},
      {{"n", "--from", "f", "--fromm=g"}, "bad: unknown option --fromm"},
      {{"n", "--from", "f", "-x"}, "bad: unknown option -x"},
      {{"n", "--from"}, "bad: --from needs a value, FILE"},
      {{"n", "--from", "f", "--json=yes"}, "bad: --json takes no value"},
      {{"n", "--from", "f", "--format", "xml"}, "bad: --format xml: not one of text, csv"},
      {{"n", "--from", "f", "--from", "g"}, "bad: --from is given twice"},
      {{"n"}, "bad: --from FILE is needed"},
      {{"--from", "f"}, "bad: NAME is missing"},
      {{"n", "m", "--from", "f"}, "bad: one argument too many: m"},
  };
  // The arguments are joined for the failure message, because the rows carry no names.
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    EXPECT_EQ(outcome(c.args), c.gives) << shown;
  }
}

TEST(ArgumentParser, TheHelpIsWrittenFromTheDescription) {
  // --format shows its choices here but the word FORMAT in the help lines below, and only the
  // required --from stands without brackets.
  EXPECT_EQ(vlrtool::usage_line(kSample), "vlr sample NAME --from FILE [--key KEY]... [--format text|csv] [--json]");
  EXPECT_EQ(vlrtool::help_text(kSample),
            "usage: vlr sample NAME --from FILE [--key KEY]... [--format text|csv] [--json]\n"
            "a command to parse with\n"
            "\n"
            "  --from FILE           where from\n"
            "  --key KEY             a key\n"
            "  --format FORMAT       how\n"
            "  --json                as JSON\n");
  // Comparing pointers means that two commands sharing a name would fail for one of them. rfind
  // with position 0 looks only at the start, so the help must begin with the usage line.
  for (const Command* c : vlrtool::all_commands()) {
    EXPECT_EQ(vlrtool::find_command(c->name), c);
    EXPECT_EQ(vlrtool::help_text(*c).rfind("usage: " + vlrtool::usage_line(*c) + "\n", 0), 0u) << c->name;
  }
}

// The program itself: its version, help on standard output, usage errors
// naming the argument with exit 2, and a missing file with exit 1.
TEST(ArgumentParser, TheProgramsAnswers) {
  // All rows share this folder, and those that expect "no such file" rely on no earlier row having
  // created the file.
  platform::testing::ScratchFolder scratch;
  // Bad usage is found before the file is looked for: dump on the same absent name gives 2 with
  // "--format=xml" but 1 with "--format=csv". The doubled backslash is C++ escaping for a single
  // one.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* out;  // a part of standard output
    const char* err;  // a part of standard error
  } cases[] = {
      {{"--version"}, 0, "vlr " VLR_VERSION_TEXT "\n", ""},
      {{"--help"}, 0, "  vlr dump NAME", ""},
      {{"help", "dump"}, 0, "usage: vlr dump NAME", ""},
      {{"dump", "--help"}, 0, "--format FORMAT", ""},
      {{}, 2, "", "usage: vlr COMMAND"},
      {{"dumb"}, 2, "", "vlr: no command dumb"},
      {{"help", "dumb"}, 2, "", "vlr: no command dumb"},
      {{"--verbose"}, 2, "", "vlr: unknown option --verbose"},
      {{"dump", "x\\!T", "--fromat", "1"}, 2, "", "vlr dump: unknown option --fromat\nusage: vlr dump NAME"},
      {{"dump", "x\\!T", "--format=xml"}, 2, "", "--format xml: not one of text, csv, json"},
      {{"import", "x\\!T"}, 2, "", "vlr import: --from FILE.csv is needed"},
      {{"create", "x\\!T"}, 2, "", "--schema FILE.json or --from FILE.csv is needed"},
      {{"dump", "x\\!T", "--format=csv"}, 1, "", "no such file"},
      {{"tables", "x"}, 1, "", "no such file"},
  };
  for (const auto& c : cases) {
    const vlrtool::testing::ToolRun r = vlrtool::testing::run_tool(c.args, scratch.path());
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    // Each message adds what the tool really wrote, since a wrong status or a missing phrase alone
    // does not tell what happened.
    EXPECT_EQ(r.status, c.status) << shown << ": " << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << shown << ": " << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << shown << ": " << r.err;
  }
}

VLR_END_GCC_AGGREGATE_VECTORS
VLR_END_GCC_STRING_RESTRICT

}  // namespace

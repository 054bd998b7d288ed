// The command line of the tool. Each command describes itself once (its
// operands, its options and a line on what it does); that description both
// parses its arguments and writes its help, so the two never disagree.
//
// An option is written --name VALUE or --name=VALUE; a switch is --name
// alone. "--" ends the options, "-" is an operand (standard input), and
// --help or -h anywhere asks for the command's help.
//
// The parser is the tool's own, not a library's: an option's value may
// begin with "-" (--key -NAME for a descending part, --from - for standard
// input) and must stay a value; the tool's usage lines, help and messages
// keep its own wording; and it is a page of code that its tests cover as a
// table of argument lists.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vlrtool {

struct OptionSpec {
  const char* name;               // "--key"
  const char* value = nullptr;    // "KEY" for an option that takes a value; nullptr for a switch
  const char* help = "";
  bool repeated = false;          // may be given more than once
  bool required = false;          // must be given
  const char* choices = nullptr;  // "text|csv|json": the only values allowed
};

// What a command line gave, in the order given.
class Arguments {
 public:
  const std::vector<std::string>& operands() const { return operands_; }
  const std::string& operand(std::size_t i) const { return operands_.at(i); }
  bool has(std::string_view option) const;
  // The value given; nullptr when the option was not given.
  const char* value(std::string_view option) const;
  // Every value of a repeated option, in order.
  std::vector<std::string> values(std::string_view option) const;

  void add_operand(std::string operand) { operands_.push_back(std::move(operand)); }
  void add_option(std::string name, std::string value) { given_.emplace_back(std::move(name), std::move(value)); }

 private:
  std::vector<std::string> operands_;
  std::vector<std::pair<std::string, std::string>> given_;
};

struct Command {
  const char* name;
  const char* operands;  // the operands, all needed, in order: "NAME", "FILE"
  const char* summary;   // what the command does, one line
  std::vector<OptionSpec> options;
  int (*run)(const Arguments&);
  const char* usage = nullptr;    // the usage line after "vlr NAME ", when the options alone cannot tell it
  const char* details = nullptr;  // more lines for the help, when they are needed
};

struct Parsed {
  enum Outcome { kRun, kHelp, kBadUsage } outcome = kRun;
  Arguments arguments;
  std::string problem;  // for kBadUsage: what is wrong, naming the argument
};

Parsed parse_arguments(const Command& command, std::span<const std::string> args);

// "vlr dump NAME [--key KEY] ...".
std::string usage_line(const Command& command);
// The usage line, the summary, every option with its help, the details.
std::string help_text(const Command& command);

// Writes the problem with the command's usage line on standard error;
// answers the exit status of bad usage, 2.
int bad_usage(const Command& command, const std::string& problem);

}  // namespace vlrtool

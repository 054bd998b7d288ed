/*
 * Turns a Command description into a parser, a usage line and a help text. parse_arguments makes
 * one pass from left to right and returns at the first fault or help request; only after the pass
 * does it check required options and then the operand count. Options are stored under their name
 * with its dashes, which is also how Arguments looks them up. Faults come back as text in Parsed,
 * ready for bad_usage to print.
 */
#include "arguments.h"

#include <cstdio>

namespace vlrtool {
namespace {

constexpr std::string_view kEndOfOptions = "--";
constexpr std::size_t kHelpColumn = 24;

const OptionSpec* find_option(const Command& command, std::string_view name) {
  for (const OptionSpec& option : command.options) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

bool is_help(std::string_view arg) { return arg == "--help" || arg == "-h"; }

bool allowed(const OptionSpec& option, std::string_view value) {
  if (option.choices == nullptr) return true;
  std::string_view choices = option.choices;
  // substr(0, npos) takes the whole rest, so the last choice needs no bar after it. For "csv" in
  // "text|csv", bar is 4, "text" differs, five characters are dropped and "csv" matches.
  while (!choices.empty()) {
    const std::size_t bar = choices.find('|');
    if (choices.substr(0, bar) == value) return true;
    if (bar == std::string_view::npos) break;
    choices.remove_prefix(bar + 1);
  }
  return false;
}

std::string choices_text(const OptionSpec& option) {
  std::string out;
  for (const char* c = option.choices; *c != '\0'; ++c) {
    if (*c == '|') {
      out += ", ";
    } else {
      out += *c;
    }
  }
  return out;
}

std::vector<std::string> operand_names(const Command& command) {
  std::vector<std::string> names;
  std::string_view text = command.operands;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    names.emplace_back(text.substr(0, space));
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
  return names;
}

Parsed bad(std::string problem) {
  Parsed parsed;
  parsed.outcome = Parsed::kBadUsage;
  parsed.problem = std::move(problem);
  return parsed;
}

std::string option_form(const OptionSpec& option) {
  std::string out = option.name;
  if (option.value != nullptr) out += std::string(" ") + option.value;
  return out;
}

}  // namespace

bool Arguments::has(std::string_view option) const {
  for (const auto& [name, value] : given_) {
    if (name == option) return true;
  }
  return false;
}

// Gives the first value if the option was repeated, and an empty string for a switch. The pointer
// reaches into given_, so it lasts only until an option is added or the Arguments object goes
// away.
const char* Arguments::value(std::string_view option) const {
  for (const auto& [name, value] : given_) {
    if (name == option) return value.c_str();
  }
  return nullptr;
}

std::vector<std::string> Arguments::values(std::string_view option) const {
  std::vector<std::string> out;
  for (const auto& [name, value] : given_) {
    if (name == option) out.push_back(value);
  }
  return out;
}

Parsed parse_arguments(const Command& command, std::span<const std::string> args) {
  Parsed parsed;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg == "-" || arg.empty() || arg[0] != '-') {
      parsed.arguments.add_operand(arg);
      continue;
    }
    if (arg == kEndOfOptions) {
      options_ended = true;
      continue;
    }
    // Help is answered at once, so missing options and operands do not matter, but a fault in an
    // earlier argument is reported instead.
    if (is_help(arg)) {
      parsed.outcome = Parsed::kHelp;
      return parsed;
    }
    // Splits at the first "=" only: "--from=a=b" gives the name "--from" and the value "a=b". A
    // name needs two dashes and something after them, so "-x" is refused without a lookup.
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const OptionSpec* option = name.size() > 2 && name[1] == '-' ? find_option(command, name) : nullptr;
    if (option == nullptr) return bad("unknown option " + name);
    std::string value;
    if (option->value == nullptr) {
      if (equals != std::string::npos) return bad(name + " takes no value");
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, so "--from --help" gives the value
      // "--help". Moving the index keeps it from being read again.
      value = args[++i];
    } else {
      return bad(name + " needs a value, " + option->value);
    }
    if (!allowed(*option, value)) {
      return bad(name + " " + value + ": not one of " + choices_text(*option));
    }
    if (!option->repeated && parsed.arguments.has(name)) return bad(name + " is given twice");
    parsed.arguments.add_option(name, std::move(value));
  }
  for (const OptionSpec& option : command.options) {
    if (option.required && !parsed.arguments.has(option.name)) return bad(option_form(option) + " is needed");
  }
  const std::vector<std::string> names = operand_names(command);
  const std::vector<std::string>& given = parsed.arguments.operands();
  // given.size() indexes the first name without an operand, and names.size() the first operand too
  // many; the strict comparisons keep both in range.
  if (given.size() < names.size()) return bad(names[given.size()] + " is missing");
  if (given.size() > names.size()) return bad("one argument too many: " + given[names.size()]);
  return parsed;
}

std::string usage_line(const Command& command) {
  std::string out = std::string("vlr ") + command.name;
  if (command.usage != nullptr) return out + " " + command.usage;
  if (*command.operands != '\0') out += std::string(" ") + command.operands;
  for (const OptionSpec& option : command.options) {
    std::string form = option.name;
    if (option.value != nullptr) form += std::string(" ") + (option.choices != nullptr ? option.choices : option.value);
    out += option.required ? " " + form : " [" + form + "]";
    if (option.repeated) out += "...";
  }
  return out;
}

std::string help_text(const Command& command) {
  std::string out = "usage: " + usage_line(command) + "\n" + command.summary + "\n";
  if (!command.options.empty()) out += "\n";
  for (const OptionSpec& option : command.options) {
    std::string form = "  " + option_form(option);
    // A form of up to 22 characters is padded to column 24, leaving at least two spaces: "  --from
    // FILE" has 13, so 11 are added. A longer form puts its help on the next line.
    form += form.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - form.size(), ' ') : "\n" + std::string(kHelpColumn, ' ');
    out += form + option.help + "\n";
  }
  if (command.details != nullptr) out += std::string("\n") + command.details + "\n";
  return out;
}

int bad_usage(const Command& command, const std::string& problem) {
  std::fprintf(stderr, "vlr %s: %s\nusage: %s\n(vlr %s --help says more)\n", command.name, problem.c_str(),
               usage_line(command).c_str(), command.name);
  return 2;
}

}  // namespace vlrtool

#include "commands.h"

#include <cstdio>
#include <string>

namespace vlrtool {
namespace {

#define VLR_LIST_COMMAND(name) &name##_command,
const Command* const kCommands[] = {VLR_EACH_COMMAND(VLR_LIST_COMMAND)};
#undef VLR_LIST_COMMAND

#ifndef VLR_VERSION
#define VLR_VERSION "unknown"
#endif

void list_commands(std::FILE* out) {
  std::string text = "usage: vlr COMMAND [ARGS]    (vlr COMMAND --help for one; vlr --version)\n";
  for (const Command* c : kCommands) text += "  " + usage_line(*c) + "\n      " + c->summary + "\n";
  text +=
      "NAME is a data file and a table in it, FILE\\!TABLE (quoted for the shell); FILE a data\n"
      "file alone. An owner password comes from VLR_OWNER or is asked for on the terminal.\n";
  std::fputs(text.c_str(), out);
}

bool asks_for_help(std::string_view arg) { return arg == "--help" || arg == "-h" || arg == "help"; }

}  // namespace

std::span<const Command* const> all_commands() { return kCommands; }

const Command* find_command(std::string_view name) {
  for (const Command* c : kCommands) {
    if (name == c->name) return c;
  }
  return nullptr;
}

int run_tool(std::span<const std::string> args) {
  if (args.empty()) {
    list_commands(stderr);
    return 2;
  }
  const std::string& first = args[0];
  if (first == "--version") {
    std::printf("vlr %s\n", VLR_VERSION);
    return 0;
  }
  if (asks_for_help(first) && args.size() == 1) {
    list_commands(stdout);
    return 0;
  }
  const bool help = asks_for_help(first);
  if (help) args = args.subspan(1);
  const Command* command = find_command(args[0]);
  if (command != nullptr && help) {
    std::fputs(help_text(*command).c_str(), stdout);
    return 0;
  }
  if (command == nullptr) {
    const std::string& name = args[0];
    std::fprintf(stderr, name.size() > 1 && name[0] == '-' ? "vlr: unknown option %s\n" : "vlr: no command %s\n",
                 name.c_str());
    list_commands(stderr);
    return 2;
  }
  Parsed parsed = parse_arguments(*command, args.subspan(1));
  switch (parsed.outcome) {
    case Parsed::kHelp: std::fputs(help_text(*command).c_str(), stdout); return 0;
    case Parsed::kBadUsage: return bad_usage(*command, parsed.problem);
    case Parsed::kRun: break;
  }
  return command->run(parsed.arguments);
}

}  // namespace vlrtool

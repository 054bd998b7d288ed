// The arguments of the commands that take one name (a file or a table) and
// --json, and nothing else.
#pragma once

namespace vlrtool {

struct NameAndJson {
  const char* name = nullptr;
  bool json = false;
};

// False when the arguments are anything else.
bool parse_name_and_json(int argc, char** argv, NameAndJson& out);

}  // namespace vlrtool

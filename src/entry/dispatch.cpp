#include "entry/dispatch.h"

#include <array>

#include "entry/handlers.h"

namespace vlr {
namespace {

constexpr int kHighestOperation = 127;

int not_supported(Call&) { return kNotSupported; }

std::array<Handler, kHighestOperation + 1> build_table() {
  std::array<Handler, kHighestOperation + 1> table{};
  table.fill(&not_supported);
  table[7] = &handle_close;
  table[23] = &handle_name;
  table[56] = &handle_no_op;
  table[60] = &handle_send;
  table[73] = &handle_current_key_number;
  table[91] = &handle_entry_address;
  table[104] = &handle_detach;
  return table;
}

std::array<Handler, kHighestOperation + 1>& table() {
  static std::array<Handler, kHighestOperation + 1> handlers = build_table();
  return handlers;
}

bool in_table(int operation) { return operation >= 0 && operation <= kHighestOperation; }

}  // namespace

Handler find_handler(int operation) {
  return in_table(operation) ? table()[static_cast<std::size_t>(operation)] : &not_supported;
}

Handler set_handler(int operation, Handler handler) {
  if (!in_table(operation)) return nullptr;
  Handler& slot = table()[static_cast<std::size_t>(operation)];
  Handler previous = slot;
  slot = handler == nullptr ? &not_supported : handler;
  return previous;
}

int string_argument_count(int operation) {
  switch (operation) {
    case 34: case 71: case 78: case 85:
      return 2;
    case 5: case 9: case 38: case 60: case 63: case 64: case 66: case 67: case 72: case 79:
    case 86: case 88: case 89: case 90: case 97:
      return 1;
    default:
      return 0;
  }
}

bool is_key_operation(int operation) {
  switch (operation) {
    case 5: case 6: case 15: case 17: case 28: case 33: case 34: case 42: case 44: case 45:
    case 46: case 47: case 57: case 62: case 64: case 67: case 85: case 86: case 89:
      return true;
    default:
      return false;
  }
}

bool gives_text_result(int operation) {
  switch (operation) {
    case 23: case 60: case 61: case 62: case 72: case 79: case 86: case 96:
      return true;
    default:
      return false;
  }
}

}  // namespace vlr

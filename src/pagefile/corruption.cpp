#include "pagefile/corruption.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/errors.h"

namespace vlr {
namespace {

constexpr int kCorruptionMessage = 4101;
constexpr std::size_t kMessageLimit = 219;
constexpr const char* kFallbackMessage = "Possible data corruption in file";
constexpr const char* kEmptyMessageText = "Vellanor File Driver Error";

// Process-wide, written by the entry; the driver does not lock them.
bool g_trap_armed = false;
std::string g_current_name;
bool g_has_current_name = false;

std::string corruption_message() {
  if (!g_has_current_name) return std::string();
  const char* text = Hst$IsfGetMsg(kCorruptionMessage);
  if (text == nullptr) return kFallbackMessage;
  return std::string(text, strnlen(text, kMessageLimit));
}

}  // namespace

void set_trap_armed() { g_trap_armed = true; }
bool trap_armed() { return g_trap_armed; }

void set_current_name(const char* name) {
  g_has_current_name = name != nullptr;
  g_current_name = name != nullptr ? name : "";
}

const char* current_name() { return g_has_current_name ? g_current_name.c_str() : nullptr; }

void raise_corruption(int number) {
  std::string message = corruption_message();
  char code[16];
  std::snprintf(code, sizeof code, "%d", number);
  if (g_trap_armed) {
    Hst$setfileerror(code, message.empty() ? kEmptyMessageText : message.c_str());
    throw DataCorruption(number);
  }
  message += " (";
  message += code;
  message += ")";
  Hst$rterr(message.c_str());
}

}  // namespace vlr

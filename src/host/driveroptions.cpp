/*
 * Walks the option text of a driver block one option per call and keeps no state of its own: the
 * caller's length word carries both the buffer size and the place to go on from.
 */
#include "host/driveroptions.h"

#include <cstring>
#include <string_view>

namespace {

constexpr char kOptionMark = '/';
constexpr std::uint32_t kSizeMask = 0xFFFF;
constexpr std::uint32_t kOffsetShift = 16;
constexpr std::size_t kLongestReach = 0xFFFF;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

void _drv_NextDrvStr(Drv_FCB* table, char* buffer, std::int32_t* length) {
  if (length == nullptr) return;
  // Unsigned, because an offset of 32768 or more sets the word's top bit, and a signed shift would
  // smear it over the offset.
  const auto word = static_cast<std::uint32_t>(*length);
  const std::size_t size = word & kSizeMask;
  std::size_t at = word >> kOffsetShift;
  *length = 0;
  if (table == nullptr || table->driver_options == nullptr || buffer == nullptr || size == 0) return;
  const std::string_view text(table->driver_options);
  while (at < text.size() && at < kLongestReach) {
    std::size_t end = text.find(kOptionMark, at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view option = trimmed(text.substr(at, end - at));
    at = end + 1;
    if (option.empty()) continue;
    const std::size_t copied = option.size() < size - 1 ? option.size() : size - 1;
    std::memcpy(buffer, option.data(), copied);
    buffer[copied] = '\0';
    // For "/FULLBUILD=on /ALLOWDETAILS" and size 50 the first call ends just past the second mark,
    // at 15, and leaves 15 * 65536 + 50 = 983090.
    const std::size_t next = at < kLongestReach ? at : kLongestReach;
    *length = static_cast<std::int32_t>((next << kOffsetShift) | size);
    return;
  }
}

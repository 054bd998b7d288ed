/*
 * Answers profile look-ups by parsing the whole file into sections and entries and searching them
 * in file order. GetProfileIntA and GetProfileStringA both use find_value for a single key; the
 * string call can also list section or key names. It copies its result into the caller's buffer,
 * cut to fit and closed with a zero. No parsed data is kept between calls.
 */
#include "platform/profile.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace platform {

namespace {

constexpr const char* kProfileVariable = "VLR_PROFILE";
constexpr const char* kDefaultRelativePath = "/.vellanor/win.ini";

struct Entry {
  std::string key;
  std::string value;
};

struct Section {
  std::string name;
  std::vector<Entry> entries;
};

std::string trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string unquote(const std::string& value) {
  // The size check keeps a lone quote from being taken as both ends. Callers trim before this, so
  // spaces inside the quotes survive.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

bool same_name(const std::string& a, const char* b) {
  std::size_t length = std::strlen(b);
  if (a.size() != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::vector<Section> read_profile() {
  std::vector<Section> sections;
  std::ifstream in(profile_path(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // Trimming also drops the carriage return that getline leaves on lines ending in \r\n.
    line = trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      std::size_t close = line.find(']');
      // For [Other] the bracket closes at 6, so 5 characters from position 1 are taken; without a
      // closing bracket the rest of the line is the name.
      sections.push_back({trim(line.substr(1, close == std::string::npos
                                                  ? std::string::npos
                                                  : close - 1)),
                          {}});
      continue;
    }
    std::size_t equals = line.find('=');
    // Keys above the first section header and lines without = are ignored. The first = splits, so
    // a value may contain more of them.
    if (sections.empty() || equals == std::string::npos) continue;
    sections.back().entries.push_back(
        {trim(line.substr(0, equals)), unquote(trim(line.substr(equals + 1)))});
  }
  return sections;
}

// The result points into sections, so it is valid only while that vector lives unchanged; null
// when no name matches.
const Section* find_section(const std::vector<Section>& sections, const char* name) {
  for (const Section& section : sections) {
    if (same_name(section.name, name)) return &section;
  }
  return nullptr;
}

// No value means the key or section is missing. A key with nothing after = gives an empty string
// instead, and callers then do not use their default.
std::optional<std::string> find_value(const char* section, const char* key) {
  std::vector<Section> sections = read_profile();
  const Section* found = find_section(sections, section);
  if (found == nullptr) return std::nullopt;
  for (const Entry& entry : found->entries) {
    if (same_name(entry.key, key)) return entry.value;
  }
  return std::nullopt;
}

// Copies text, truncated to fit, and answers the characters copied.
DWORD copy_value(const std::string& text, char* out, DWORD out_size) {
  // out_size must be at least 1, or the subtraction wraps; GetProfileStringA turns 0 away first.
  DWORD length = static_cast<DWORD>(
      std::min<std::size_t>(text.size(), static_cast<std::size_t>(out_size) - 1));
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
  return length;
}

// Copies names each ending in a zero, the list ending in a second zero; a
// list that does not fit is cut and still ends in two zeros, and the answer
// is then out_size - 2, as Windows gives it.
DWORD copy_list(const std::vector<std::string>& names, char* out, DWORD out_size) {
  std::string list;
  for (const std::string& name : names) {
    list += name;
    list += '\0';
  }
  // The extra 1 is the list's closing zero: Other and Words make 12 characters and need 13.
  if (list.size() + 1 <= out_size) {
    std::memcpy(out, list.data(), list.size());
    out[list.size()] = '\0';
    return static_cast<DWORD>(list.size());
  }
  if (out_size < 2) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out, list.data(), out_size - 2);
  out[out_size - 2] = '\0';
  out[out_size - 1] = '\0';
  return out_size - 2;
}

}  // namespace

std::string profile_path() {
  const char* named = std::getenv(kProfileVariable);
  // A variable set to nothing counts as unset.
  if (named != nullptr && named[0] != '\0') return named;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + kDefaultRelativePath;
}

// The value's leading decimal number, optionally signed; a value that does
// not start with one counts as 0.
UINT GetProfileIntA(const char* section, const char* key, int default_value) {
  if (section == nullptr || key == nullptr) return static_cast<UINT>(default_value);
  std::optional<std::string> value = find_value(section, key);
  if (!value) return static_cast<UINT>(default_value);
  const char* text = value->c_str();
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  unsigned long long number = 0;
  while (std::isdigit(static_cast<unsigned char>(*text))) {
    number = number * 10 + static_cast<unsigned>(*text - '0');
    // Clamping after each digit keeps the 64-bit number from overflowing, however many digits
    // follow.
    if (number > 0xFFFFFFFFull) number = 0xFFFFFFFFull;
    ++text;
  }
  auto result = static_cast<UINT>(number);
  // A negative number wraps to unsigned: -2 gives 4294967294.
  return negative ? 0u - result : result;
}

DWORD GetProfileStringA(const char* section, const char* key,
                        const char* default_value, char* out, DWORD out_size) {
  if (out == nullptr || out_size == 0) return 0;
  // A null section lists the section names, whatever key is; a null key lists that section's keys.
  // Neither uses default_value, so an unknown section gives an empty list.
  if (section == nullptr) {
    std::vector<std::string> names;
    for (const Section& s : read_profile()) names.push_back(s.name);
    return copy_list(names, out, out_size);
  }
  if (key == nullptr) {
    std::vector<Section> sections = read_profile();
    std::vector<std::string> names;
    if (const Section* found = find_section(sections, section)) {
      for (const Entry& entry : found->entries) names.push_back(entry.key);
    }
    return copy_list(names, out, out_size);
  }
  std::optional<std::string> value = find_value(section, key);
  if (value) return copy_value(*value, out, out_size);
  std::string fallback = default_value != nullptr ? default_value : "";
  while (!fallback.empty() && fallback.back() == ' ') fallback.pop_back();
  return copy_value(fallback, out, out_size);
}

}  // namespace platform

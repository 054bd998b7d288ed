#include "tables/driverstrings.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "host/queues.h"
#include "pagefile/commitgroup.h"
#include "pagefile/sharing.h"
#include "tables/metadata.h"
#include "tables/openfiles.h"
#include "tables/opentable.h"
#include "tables/tablewalks.h"

namespace vlr::tables {
namespace {

constexpr std::string_view kTcf = "TCF";
constexpr std::string_view kFullBuild = "FULLBUILD";
constexpr std::string_view kFlags = "FLAGS";
constexpr std::string_view kNameAfter = "PNM=";
constexpr std::string_view kNamesInto = "PNMQ=";
constexpr char kSets = '=';
constexpr std::string_view kOn = "ON";
constexpr std::string_view kOff = "OFF";
// The data file of a table that is not open is opened for the walk over its
// names reading only, shared with everyone.
constexpr unsigned kNameWalkAccess = 0x40;

// Folds only the letters a to z; other bytes stay as they are, whatever the locale.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

bool begins_with_ignoring_case(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && same_ignoring_case(text.substr(0, word.size()), word);
}

// The text right after the first word in text, or nullopt without it.
std::optional<std::string_view> after(std::string_view text, std::string_view word) {
  const std::size_t at = text.find(word);
  if (at == std::string_view::npos) return std::nullopt;
  return text.substr(at + word.size());
}

// A decimal number with an optional sign; what follows it is ignored, and
// a text without digits is 0. Numbers beyond 32 bits keep their low 32.
std::uint32_t leading_number(std::string_view text) {
  // The sign is applied by unsigned subtraction: "-1" gives 0u - 1 = 0xFFFFFFFF, which flags()
  // later answers as "-1".
  bool negative = false;
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  std::uint32_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10u + static_cast<std::uint32_t>(text[at] - '0');
  }
  return negative ? 0u - value : value;
}

// A queue address: decimal digits and nothing else.
std::optional<std::uintptr_t> queue_number(std::string_view text) {
  std::uintptr_t number = 0;
  auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), number, 10);
  // from_chars stops at the first character that is no digit, so "12x" fails the test on end. A
  // minus sign is not accepted for an unsigned type, and a number too large comes back in problem.
  if (problem != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return number;
}

Table* open_table_of(host::OpenTable& block) {
  Table* table = Table::of(&block);
  return table != nullptr && table->has_file() ? table : nullptr;
}

std::string tcf(std::string_view text) {
  const pagefile::CommitGroup& group = pagefile::commit_group();
  std::string answer = group.tcf_name;
  std::string_view rest = *after(text, kTcf);
  if (!rest.empty() && rest.front() == kSets) pagefile::set_group_tcf(std::string(rest.substr(1)));
  return answer;
}

std::string full_build(host::OpenTable& block, std::string_view text) {
  const bool on = (block.state_flags & kTableFullBuild) != 0;
  if (text.size() > kFullBuild.size() && text[kFullBuild.size()] == kSets) {
    const std::string_view value = text.substr(kFullBuild.size() + 1, kOn.size());
    if (same_ignoring_case(value, kOn)) {
      block.state_flags |= kTableFullBuild;
    } else {
      block.state_flags &= static_cast<std::uint16_t>(~kTableFullBuild);
    }
  }
  return std::string(on ? kOn : kOff);
}

std::string flags(host::OpenTable& block, std::string_view text) {
  Table* table = open_table_of(block);
  if (table == nullptr) return {};
  pagefile::begin_update(table->file());
  const auto value = static_cast<std::int32_t>(second_get(*table, kTableIndex));
  if (text.size() > kFlags.size() && text[kFlags.size()] == kSets) {
    second_set(*table, kTableIndex, leading_number(text.substr(kFlags.size() + 1)));
  }
  return std::to_string(value);
}

std::string name_after(host::OpenTable& block, std::string_view text) {
  Table* table = open_table_of(block);
  if (table == nullptr) return {};
  std::optional<std::string> next = next_table_name(table->file(), std::string(*after(text, kNameAfter)));
  return next.value_or(std::string());
}

void copy_names(pagefile::PageFile& file, HostQueue& queue) {
  for (std::optional<std::string> name = next_table_name(file, std::nullopt); name;
       name = next_table_name(file, name)) {
    host::set_queue_text(queue, *name);
    Hst$ADDqueue(&queue);
  }
}

host::HostError names_into(host::OpenTable& block, std::string_view text) {
  std::optional<std::uintptr_t> number = queue_number(*after(text, kNamesInto));
  HostQueue* queue = number ? host::find_queue(*number) : nullptr;
  if (queue == nullptr) return host::HostError::kAccessDenied;
  if (Table* table = open_table_of(block)) {
    copy_names(table->file(), *queue);
    return host::HostError::kNone;
  }
  // The data file is opened for the walk and released after it, also when
  // the open failed or the walk met a corruption.
  SharedOpen borrowed = share_open(block.file_name == nullptr ? "" : block.file_name, block.owner,
                                   kNameWalkAccess);
  try {
    if (borrowed.error == host::HostError::kNone) copy_names(*borrowed.file, *queue);
  } catch (...) {
    (void)share_close(borrowed.file);
    throw;
  }
  (void)share_close(borrowed.file);
  return host::HostError::kNone;
}

}  // namespace

host::HostError answer_driver_string(host::OpenTable& block, std::string_view text, std::string& answer) {
  answer.clear();
  if (after(text, kTcf)) {
    answer = tcf(text);
  } else if (begins_with_ignoring_case(text, kFullBuild)) {
    answer = full_build(block, text);
  } else if (begins_with_ignoring_case(text, kFlags)) {
    answer = flags(block, text);
  } else if (after(text, kNameAfter)) {
    answer = name_after(block, text);
  } else if (after(text, kNamesInto)) {
    return names_into(block, text);
  }
  return host::HostError::kNone;
}

}  // namespace vlr::tables

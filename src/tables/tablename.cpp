#include "tables/tablename.h"

#include <cstring>

#include "host/names.h"
#include "host/runtime.h"

namespace vlr::tables {
namespace {

// Two separators must share an internal page: the longest key part allowed.
constexpr std::size_t kLongestTableName = 7530;

void upper_case(std::string& text) {
  // Without the cast, characters above 127 would be passed as negative values where char is
  // signed.
  for (char& c : text) c = static_cast<char>(Hst$isftoupper(static_cast<unsigned char>(c)));
}

}  // namespace

std::size_t separator_position(const std::string& text) {
  std::size_t at = text.find(kTableSeparator);
  while (at != std::string::npos) {
    // In "C:\A\!B\F\!t", with C:\A a folder, the match at 4 is passed over and 9 is returned.
    if (_drv_PathIsDirectory(text.substr(0, at).c_str()) == 0) return at;
    at = text.find(kTableSeparator, at + 1);
  }
  return std::string::npos;
}

ParsedName parse_name(const char* text) {
  ParsedName parsed;
  std::string whole = text == nullptr ? "" : text;
  std::size_t at = separator_position(whole);
  std::string file = whole;
  if (at == std::string::npos) {
    parsed.table = kUnnamedTable;
  } else {
    file = whole.substr(0, at);
    parsed.table = whole.substr(at + std::strlen(kTableSeparator));
    upper_case(parsed.table);
    // A name record needs at least one character and must fit a page twice.
    if (parsed.table.empty()) parsed.error = host::HostError::kNoFileName;
    if (parsed.table.size() > kLongestTableName) parsed.error = host::HostError::kMismatch;
    if (parsed.error != host::HostError::kNone) return parsed;
  }
  char completed[kLongestFileName];
  parsed.error = host::to_host_error(_drv_ChkName(file.c_str(), kDataFileExtension, completed, sizeof completed));
  if (parsed.error == host::HostError::kNone) parsed.file = completed;
  return parsed;
}

std::string full_name(const ParsedName& name) {
  // A table written out as "\!unnamed" is upper-cased to the same name, so it loses its suffix
  // here too.
  if (name.table == kUnnamedTable) return name.file;
  return name.file + kTableSeparator + name.table;
}

tree::OwnedRecord table_name_key(std::string_view name) {
  tree::OwnedRecord record(pagefile::new_record(1 + static_cast<std::uint32_t>(name.size()), kTableNameDataLength));
  record->bytes()[0] = REC_TABLENAME;
  std::memcpy(record->bytes() + 1, name.data(), name.size());
  std::memset(record->data(), 0, kTableNameDataLength);
  return record;
}

}  // namespace vlr::tables

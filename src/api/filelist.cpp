#include "api/filelist.h"

#include <cstring>
#include <optional>

#include "host/collation.h"
#include "host/hosterror.h"
#include "pagefile/corruption.h"
#include "pagefile/sharing.h"
#include "tables/openfiles.h"
#include "tables/table.h"
#include "tables/tablewalks.h"

namespace vellanor {
namespace {

constexpr unsigned kReadShared = 0x40;

// While it lives, a corruption met on this thread unwinds to the caller as
// it would to the entry's trap; the reporter before it comes back after.
class UnwindingScope {
 public:
  UnwindingScope() : outer_(vlr::install_corruption_reporter(&unwinding_)) {}
  ~UnwindingScope() { vlr::install_corruption_reporter(outer_); }
  UnwindingScope(const UnwindingScope&) = delete;
  UnwindingScope& operator=(const UnwindingScope&) = delete;

 private:
  vlr::UnwindingReporter unwinding_;
  vlr::CorruptionReporter* outer_;
};

}  // namespace

TableList list_tables(const std::string& file_name, const std::string& owner) {
  TableList list;
  UnwindingScope unwinding;
  vlr::SharedOpen opened{};
  try {
    opened = vlr::share_open(file_name, owner.c_str(), kReadShared);
    if (opened.error != host::HostError::kNone) {
      list.error = host::to_int(opened.error);
    } else if (vlr::share_count(opened.file) > 1 && vlr::begin_access(*opened.file, true) != vlr::Access::kGranted) {
      // A file that tables of this process hold open is made current first;
      // a fresh open already is.
      list.error = host::to_int(host::HostError::kAccessDenied);
    } else {
      for (auto name = vlr::next_table_name(*opened.file, std::nullopt); name;
           name = vlr::next_table_name(*opened.file, name)) {
        list.names.push_back(*name);
      }
      (void)vlr::end_access(*opened.file);
    }
  } catch (const vlr::DataCorruption& corruption) {
    list.error = host::to_int(host::HostError::kFileError);
    list.corruption = corruption.number();
  }
  if (opened.file != nullptr) (void)vlr::share_close(opened.file);
  return list;
}

std::string collation_name(const vlr::OpenTable& table) {
  const vlr::Table* open = vlr::Table::of(&table);
  if (open == nullptr) return "BINARY";
  const std::uint8_t* collation = const_cast<vlr::Table*>(open)->collation();
  const char* name = reinterpret_cast<const char*>(collation + host::kCollationNameAt);
  return std::string(name, strnlen(name, host::kCollationNameSize));
}

}  // namespace vellanor

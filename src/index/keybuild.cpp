#include "index/keybuild.h"

#include "host/errorstate.h"
#include "host/runtime.h"
#include "index/buildcontext.h"
#include "pagefile/commit.h"
#include "pagefile/fileops.h"
#include "pagefile/sharing.h"
#include "tables/collationrecord.h"
#include "tables/lifecycle.h"
#include "tables/opentable.h"

namespace vlr::index {
namespace {

using host::HostError;
using host::OpenTable;
using tables::Table;

// A table the build opens itself: read and write, others may only read.
constexpr unsigned kBuildAccess = 0x22;
constexpr unsigned kReadWriteAccess = 0x02;

bool on_demand(const host::KeyDescriptor& key) { return (key.flags & host::kKeyFlagOnDemand) != 0; }

// Makes the table open for writing and in update mode; opened tells the
// caller to close it again.
HostError open_for_build(host::OpenTable& block, bool& opened) {
  opened = false;
  if (tables::is_open(&block)) {
    if ((static_cast<unsigned>(block.access_code) & tables::kAccessMask) != kReadWriteAccess) {
      return HostError::kAccessDenied;
    }
  } else {
    if (HostError error = tables::open_operation(&block, kBuildAccess); error != HostError::kNone) return error;
    opened = true;
  }
  Table* table = Table::of(&block);
  if (table == nullptr || !table->has_file()) return HostError::kNoDriverState;
  pagefile::begin_update(table->file());
  return HostError::kNone;
}

HostError close_after_build(host::OpenTable& block, bool opened, HostError result) {
  if (!opened) return result;
  HostError closed = tables::close_table(&block);
  return result != HostError::kNone ? result : closed;
}

// In event-driven mode the host is told the build ended, and with what.
// The host may let the file go while it handles the event: block is not
// touched after it.
HostError report_completion(const host::OpenTable& block, HostError result) {
  if ((block.state_word & host::kStateBuildRunning) == 0) return result;
  if (result != HostError::kNone) Hst$seterror(host::to_int(result));
  const int answer = Wsl$DoEvent(host::kEventBuildDone, 1);
  return answer != 0 && result == HostError::kNone ? HostError::kBuildStopped : result;
}

HostError build_open_key(Table& table, host::KeyDescriptor& key, const char* filter, int pass, int total) {
  if (key.component_count <= 0) return HostError::kNone;
  BuildContext context(table, key, pass, total);
  return context.run(filter);
}

HostError build_open_table(Table& table, bool trim) {
  if ((table.block().state_flags & tables::kTableFullBuild) != 0) tables::write_collation(table);
  int total = 0;
  for (int k = 0; k < table.key_count(); ++k) total += on_demand(table.key(k)) ? 0 : 1;
  // Passes are numbered among the keys built, so the percentage runs to 100.
  int pass = 0;
  for (int k = 0; k < table.key_count(); ++k) {
    if (on_demand(table.key(k))) continue;
    if (HostError error = build_open_key(table, table.key(k), nullptr, ++pass, total); error != HostError::kNone) {
      return error;
    }
  }
  if (!trim) return HostError::kNone;
  // What is pending goes home first, so the logical end is the file's own.
  if (int error = pagefile::commit(table.file()); error != 0) return host::to_host_error(error);
  pagefile::truncate_to_end(table.file());
  return HostError::kNone;
}

}  // namespace

HostError build_keys_of_table(host::OpenTable& block, bool trim) {
  bool opened = false;
  HostError result = open_for_build(block, opened);
  if (result == HostError::kNone) result = build_open_table(*Table::of(&block), trim);
  result = close_after_build(block, opened, result);
  return report_completion(block, result);
}

HostError build_key_entries(host::OpenTable& block, host::KeyDescriptor& key, const char* filter, int pass,
                            int total) {
  bool opened = false;
  HostError result = open_for_build(block, opened);
  if (result == HostError::kNone) result = build_open_key(*Table::of(&block), key, filter, pass, total);
  result = close_after_build(block, opened, result);
  return pass == 0 ? report_completion(block, result) : result;
}

}  // namespace vlr::index

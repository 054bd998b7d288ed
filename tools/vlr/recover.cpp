// vlr recover DAMAGED NEW: salvages what can still be read of a damaged data
// file into a new one. Every leaf page that decodes gives up its records,
// whether or not the tree over it still leads there (with the header gone,
// pages are found by the home offset each one stores). Each table whose
// definition reads whole comes across with its records and its whole memos
// and BLOBs, its keys rebuilt; the new file is then checked. The damaged
// file is only read. It reports per table what came across and what was
// lost, and which pages could not be read; it exits 0 when the new file
// was written and passes the check, 1 when it could not be, 2 on bad usage.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "dataname.h"
#include "host/hosterror.h"
#include "keyrebuild.h"
#include "ownerpassword.h"
#include "pagefile/corruption.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "tables/recovery.h"
#include "tables/tablecheck.h"
#include "tree/filecheck.h"
#include "tree/salvage.h"

namespace vlrtool {
namespace {

constexpr char kCommand[] = "vlr recover";
// Unreadable pages named one by one before the rest are only counted.
constexpr std::size_t kPagesNamed = 10;

bool same_file(const char* a, const char* b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

void report_pages(const char* path, const vlr::tree::Salvage& salvage) {
  std::printf("%s: header %s; %u leaf pages read, %u internal pages passed over, %zu unreadable\n",
              path, salvage.header_intact ? "intact" : "lost", salvage.leaf_pages,
              salvage.internal_pages, salvage.unreadable_pages.size());
  std::size_t named = 0;
  for (const auto& [offset, why] : salvage.unreadable_pages) {
    if (named++ == kPagesNamed) {
      std::printf("  and %zu more unreadable pages\n", salvage.unreadable_pages.size() - kPagesNamed);
      break;
    }
    std::printf("  page at offset %llu %s\n", static_cast<unsigned long long>(offset), why.c_str());
  }
  if (salvage.duplicate_keys != 0) {
    std::printf("  %u records found twice, taken once\n", salvage.duplicate_keys);
  }
}

void report_table(const vlr::tables::RecoveredTable& table) {
  if (!table.left_out.empty()) {
    std::printf("%s: left out, %s: %u records and %u memos lost\n", table.name.c_str(),
                table.left_out.c_str(), table.records_lost, table.memos_lost);
    return;
  }
  std::printf("%s: %u records, %u memos and BLOBs", table.name.c_str(), table.records, table.memos);
  if (table.records_lost != 0 || table.memos_lost != 0) {
    std::printf("; lost %u records of the wrong length, %u memos incomplete or without their record",
                table.records_lost, table.memos_lost);
  }
  if (table.renamed) std::printf(" (its name was lost)");
  std::printf("\n");
}

// Whether the new file passes the check that vlr check makes.
bool passes_check(const char* path, const std::string& owner) {
  vlr::pagefile::PageFile file;
  bool ok = false;
  try {
    if (vlr::tree::open_for_check(file, path, owner.c_str()) == 0) {
      ok = vlr::tree::check_open_file(file).ok() && vlr::tables::check_tables(file).ok();
    }
  } catch (const vlr::pagefile::DataCorruption&) {
    ok = false;
  }
  static_cast<void>(vlr::pagefile::end_access(file));
  static_cast<void>(vlr::pagefile::close_page_file(file));
  return ok;
}

}  // namespace

int run_recover(const Arguments& arguments) {
  const DataName damaged_name = data_name(arguments.operand(0), NameUse::kFile);
  const DataName recovered_name = data_name(arguments.operand(1), NameUse::kNewFile);
  for (const DataName* named : {&damaged_name, &recovered_name}) {
    if (named->problem.empty()) continue;
    const std::string& given = arguments.operand(named == &damaged_name ? 0 : 1);
    std::fprintf(stderr, "%s: %s: %s\n", kCommand, given.c_str(), named->problem.c_str());
    return named->status;
  }
  const char* damaged = damaged_name.file.c_str();
  const char* recovered = recovered_name.file.c_str();
  std::error_code error;
  if (std::filesystem::exists(recovered, error) || same_file(damaged, recovered)) {
    std::fprintf(stderr, "%s: %s exists: the new file must be a new name\n", kCommand, recovered);
    return 1;
  }
  static vlr::pagefile::UnwindingReporter unwinding;  // corruption met below unwinds to the salvage
  vlr::pagefile::install_corruption_reporter(&unwinding);
  vlr::tree::Salvage salvage;
  std::string owner = with_owner([&](const std::string& password) {
    salvage = vlr::tree::salvage_data_file(damaged, password.c_str());
    const bool found_nothing = salvage.error.empty() && !salvage.header_intact && salvage.records.empty();
    return found_nothing ? OwnerAttempt::kNotADataFile : OwnerAttempt::kDone;
  });
  if (!salvage.error.empty()) {
    std::fprintf(stderr, "%s: %s: %s\n", kCommand, damaged, salvage.error.c_str());
    forget_owner(owner);
    return 1;
  }
  report_pages(damaged, salvage);
  const vlr::tables::Recovery recovery = vlr::tables::write_recovered_file(salvage, recovered, owner.c_str());
  if (recovery.error != 0) {
    std::fprintf(stderr, "%s: %s: cannot be written: %s\n", kCommand, recovered,
                 host::describe_host_error(recovery.error).c_str());
    forget_owner(owner);
    return 1;
  }
  for (const vlr::tables::RecoveredTable& table : recovery.tables) report_table(table);
  std::vector<std::string> keyed;
  for (const vlr::tables::RecoveredTable& table : recovery.tables) {
    if (table.left_out.empty() && table.keys != 0) keyed.push_back(table.name);
  }
  const bool built = build_every_key(recovered, owner, keyed, kCommand);
  const bool checked = passes_check(recovered, owner);
  forget_owner(owner);
  std::printf("%s: %s\n", recovered, checked ? "written and checked" : "written, but vlr check finds problems");
  return built && checked ? 0 : 1;
}

const Command recover_command = {
    .name = "recover",
    .operands = "DAMAGED NEW",
    .summary = "salvage what can be read of a damaged data file into a new one",
    .options = {},
    .run = run_recover,
};

}  // namespace vlrtool

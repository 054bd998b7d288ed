// vlr check FILE [--json]: the integrity check of a data file, to trust
// after a crash. It reads the file as a reader of it does, holding its
// reader slot for the whole check so that other processes writing the file
// meanwhile cannot show up as damage, and it never writes. A pending
// journal is reported as what it is, and the state the next update will
// settle it to is the one checked.
//
// Checked are the header and regions, every page and the tree over them
// (each problem with its page and the corruption number a driver would
// raise for it), and every table: definitions, data records against the
// entries of each key, counts and memo pieces (each problem with its
// table, key and record). It prints "ok" and exits 0, or prints each
// problem and exits 1, as does a file that is not a data file. With --json
// the same goes to standard output as one JSON object.
#include <cstdio>
#include <cstring>
#include <string>

#include "api/json.h"
#include "commands.h"
#include "dataname.h"
#include "ownerpassword.h"
#include "pagefile/corruption.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "tables/tablecheck.h"
#include "tree/filecheck.h"
#include "wording.h"

namespace vlrtool {
namespace {

struct Report {
  vlr::tree::FileCheck file;
  vlr::tables::TablesCheck tables;
  bool ok() const { return file.ok() && tables.ok(); }
};

// Opens the file for the check with the run's owner password: VLR_OWNER,
// or the one asked for when the file does not read without one.
int open_checked(vlr::pagefile::PageFile& file, const char* path) {
  int opened = 0;
  std::string owner = with_owner([&](const std::string& password) {
    opened = vlr::tree::open_for_check(file, path, password.c_str());
    return opened == host::to_int(host::HostError::kNotADataFile) ? OwnerAttempt::kNotADataFile : OwnerAttempt::kDone;
  });
  forget_owner(owner);
  return opened;
}

const char* journal_state(vlr::tree::JournalState state) {
  switch (state) {
    case vlr::tree::JournalState::kNone: return "none";
    case vlr::tree::JournalState::kForward: return "forward";
    case vlr::tree::JournalState::kBack: return "back";
    case vlr::tree::JournalState::kDamaged: break;
  }
  return "damaged";
}

void print_text(const Report& report) {
  const std::string journal = vlr::tree::describe(report.file.journal);
  if (!journal.empty()) std::printf("%s\n", journal.c_str());
  if (report.ok()) {
    std::printf("ok\n");
    return;
  }
  for (const std::string& problem : report.file.header_problems) {
    std::printf("header: %s\n", problem.c_str());
  }
  for (const vlr::tree::TreeProblem& problem : report.file.tree.problems) {
    std::printf("%s\n", vlr::tree::describe(problem).c_str());
  }
  for (const vlr::tables::TableProblem& problem : report.tables.problems) {
    std::printf("%s\n", vlr::tables::describe(problem).c_str());
  }
  if (report.tables.unlisted != 0) {
    std::printf("and %s more\n", counted(report.tables.unlisted, "table problem", "table problems").c_str());
  }
}

std::string json_problems(const Report& report) {
  std::string out;
  auto add = [&](const std::string& object) {
    out += out.empty() ? "\n    " : ",\n    ";
    out += object;
  };
  for (const std::string& problem : report.file.header_problems) {
    add("{\"kind\": \"header\", \"what\": " + vlr::api::json_quote(problem) + "}");
  }
  for (const vlr::tree::TreeProblem& p : report.file.tree.problems) {
    add("{\"kind\": \"page\", \"page\": " + std::to_string(p.page) + ", \"corruption\": " +
        std::to_string(p.corruption) + ", \"what\": " + vlr::api::json_quote(p.what) + "}");
  }
  for (const vlr::tables::TableProblem& p : report.tables.problems) {
    add("{\"kind\": \"table\", \"table\": " + vlr::api::json_quote(p.table) + ", \"key\": " +
        (p.key.empty() ? std::string("null") : vlr::api::json_quote(p.key)) + ", \"record\": " +
        (p.record == 0 ? std::string("null") : std::to_string(p.record)) + ", \"what\": " +
        vlr::api::json_quote(p.what) + "}");
  }
  return out.empty() ? "[]" : "[" + out + "\n  ]";
}

void print_json(const char* path, const Report& report) {
  const vlr::tree::PendingJournal& journal = report.file.journal;
  std::string out = "{\n  \"file\": " + vlr::api::json_quote(path) + ",\n  \"status\": \"" +
                    (report.ok() ? "ok" : "damaged") + "\",\n  \"journal\": ";
  if (journal.state == vlr::tree::JournalState::kNone) {
    out += "null";
  } else {
    out += std::string("{\"state\": \"") + journal_state(journal.state) + "\", \"start\": " +
           std::to_string(journal.start) + ", \"end\": " + std::to_string(journal.end) +
           ", \"text\": " + vlr::api::json_quote(vlr::tree::describe(journal)) + "}";
  }
  out += ",\n  \"pages\": " + std::to_string(report.file.placed_pages) + ",\n  \"tables\": [";
  for (std::size_t i = 0; i < report.tables.tables.size(); ++i) {
    const vlr::tables::TableSummary& t = report.tables.tables[i];
    out += std::string(i == 0 ? "\n    " : ",\n    ") + "{\"name\": " + vlr::api::json_quote(t.name) +
           ", \"number\": " + std::to_string(t.number) + ", \"records\": " +
           std::to_string(t.records) + ", \"problems\": " + std::to_string(t.problems) + "}";
  }
  out += report.tables.tables.empty() ? "]" : "\n  ]";
  out += ",\n  \"problems\": " + json_problems(report) + ",\n  \"unlisted\": " +
         std::to_string(report.tables.unlisted) + "\n}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
}

int not_a_data_file(const char* path, const std::string& why, bool json) {
  std::fprintf(stderr, "vlr check: %s: not a data file (%s)\n", path, why.c_str());
  if (json) {
    std::printf("{\n  \"file\": %s,\n  \"status\": \"not a data file\",\n  \"reason\": %s\n}\n",
                vlr::api::json_quote(path).c_str(), vlr::api::json_quote(why).c_str());
  }
  return 1;
}

}  // namespace

int run_check(const Arguments& arguments) {
  const char* path = arguments.operand(0).c_str();
  const bool json = arguments.has("--json");
  const DataName named = data_name(path, NameUse::kFile);
  if (named.status == 2) {
    std::fprintf(stderr, "vlr check: %s: %s\n", path, named.problem.c_str());
    return named.status;
  }
  if (!named.problem.empty()) return not_a_data_file(path, named.problem, json);
  path = named.file.c_str();
  static vlr::pagefile::UnwindingReporter unwinding;  // corruption met below unwinds to the checker
  vlr::pagefile::install_corruption_reporter(&unwinding);
  const std::string problem = vlr::tree::data_file_problem(path);
  if (!problem.empty()) return not_a_data_file(path, problem, json);

  vlr::pagefile::PageFile file;
  Report report;
  try {
    const int opened = open_checked(file, path);
    if (opened == host::to_int(host::HostError::kNotADataFile)) {
      return not_a_data_file(path, "no signature, or a wrong owner password", json);
    }
    if (opened != 0) {
      const char* meaning = host::host_error_meaning(opened);
      std::fprintf(stderr, "vlr check: %s: cannot be opened (%s)\n", path,
                   meaning != nullptr ? meaning : host::describe_host_error(opened).c_str());
      return 1;
    }
    // One reader slot, held from here to the end: the file and its tables
    // are checked in the same state.
    report.file = vlr::tree::check_open_file(file);
    report.tables = vlr::tables::check_tables(file);
  } catch (const vlr::pagefile::DataCorruption& corruption) {
    report.file.header_problems.push_back("opening it is corruption " +
                                          std::to_string(corruption.number()));
  }
  static_cast<void>(vlr::pagefile::end_access(file));  // it only read: nothing to commit
  static_cast<void>(vlr::pagefile::close_page_file(file));
  if (json) {
    print_json(path, report);
  } else {
    print_text(report);
  }
  return report.ok() ? 0 : 1;
}


const Command check_command = {
    .name = "check",
    .operands = "FILE",
    .summary = "the integrity of a data file: pages, tree and tables",
    .options = {{.name = "--json", .help = "one JSON object on standard output"}},
    .run = run_check,
};

}  // namespace vlrtool

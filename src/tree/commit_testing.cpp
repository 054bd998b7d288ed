/*
 * Builds real files in a known state, changes them and judges what is left. applied works out the
 * expected records in memory while change_member makes the same change in the tree, so the two can
 * be compared. A crash test runs its commit through run_in_child, where the fault plan may end the
 * process, then hands the file to check_file in the parent. check_file opens the file three times
 * through check_open, checks it on disk as well, and compares the records between passes.
 */
#include "tree/commit_testing.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "pagefile/accessguard.h"
#include "pagefile/commitgroup.h"
#include "pagefile/corruption.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "tree/filecheck.h"
#include "tree/recordtree.h"
#include "tree/treecheck.h"
#include "tree/treerecordstore.h"
#include "tree/tree_testing.h"

namespace vlr::tree::testing {

Records applied(const Records& before, const Change& change) {
  Records after = before;
  for (const std::string& key : change.erase) after.erase(key);
  for (const auto& [key, data] : change.put) after[key] = data;
  return after;
}

Records read_records(pagefile::PageFile& file) {
  Records records;
  RecordTree tree(file);
  OwnedRecord at = make_probe("");
  for (;;) {
    pagefile::StoredRecord* next = tree.next_after(*at);
    if (next == nullptr) break;
    records[key_of(*next)] = data_of(*next);
    // The cursor holds its own copy of the key, so the next step does not lean on a record the
    // tree owns.
    at.reset(pagefile::key_copy(*next));
  }
  return records;
}

void change_member(pagefile::PageFile& file, const Change& change) {
  RecordTree tree(file);
  // Deletions come first, as in applied: a key in both erase and put ends up present with put's
  // data.
  for (const std::string& key : change.erase) {
    OwnedRecord probe = make_probe(key);
    tree.delete_record(tree.find_exact(*probe));
  }
  for (const auto& [key, data] : change.put) {
    OwnedRecord probe = make_probe(key);
    tree.delete_record(tree.find_exact(*probe));
    tree.insert(make_record(key, data));
  }
}

int apply_change(pagefile::PageFile& file, const Change& change) {
  pagefile::UpdateGuard update(file);
  change_member(file, change);
  return update.end();
}

void create_file(const std::string& name, const Records& records) {
  pagefile::PageFile file;
  if (pagefile::open_page_file(file, name.c_str(), kOpenCreateSharedReadWrite, nullptr) != 0) std::abort();
  Change change;
  change.put = records;
  if (apply_change(file, change) != 0) std::abort();
  pagefile::close_page_file(file);
}

namespace {

std::string check_open(const std::string& name, bool update, Records& state) {
  pagefile::PageFile file;
  int result = pagefile::open_page_file(file, name.c_str(), kOpenSharedReadWrite, nullptr);
  if (result != 0) return "open answered " + std::to_string(result);
  std::string problem;
  pagefile::install_corruption_reporter(&pagefile::thread_file_error_reporter());
  // Corruption thrown in here becomes text in problem, so the update's end and the close below
  // still run. If the check throws, state keeps what the caller passed in.
  try {
    if (update) {
      pagefile::end_access(file);
      pagefile::begin_update(file);
      pagefile::begin_access(file, true);
    }
    TreeCheck check = check_record_tree(file);
    for (const TreeProblem& p : check.problems) problem += describe(p) + "; ";
    state = read_records(file);
    // A pending journal counts as a problem only for an update; the reading pass may leave one in
    // place.
    if (file.header().journal_pending() && update) problem += "journal left pending; ";
  } catch (const pagefile::DataCorruption& corruption) {
    problem += "corruption " + std::to_string(corruption.number());
  }
  if (update) pagefile::end_update(file);
  pagefile::close_page_file(file);
  return problem;
}

}  // namespace

std::string check_file(const std::string& name, Records& state) {
  Records as_read;
  std::string problem = check_open(name, false, as_read);
  if (!problem.empty()) return "reading: " + problem;
  problem = check_open(name, true, state);
  if (!problem.empty()) return "updating: " + problem;
  if (as_read != state) return "the reader and the updater saw different records";
  // Settled, the file on disk must check clean by itself.
  const FileCheck on_disk = check_data_file(name.c_str());
  if (!on_disk.ok()) {
    std::string what = "on disk: " + on_disk.not_a_data_file;
    for (const std::string& p : on_disk.header_problems) what += p + "; ";
    for (const TreeProblem& p : on_disk.tree.problems) what += describe(p) + "; ";
    return what;
  }
  // state was filled before the updating pass ended its update, so only another reading shows
  // whether that end changed any record.
  Records again;
  problem = check_open(name, false, again);
  if (!problem.empty()) return "after settling: " + problem;
  if (again != state) return "settling changed the records";
  return "";
}

int commit_as_group(const std::vector<std::string>& names, const std::vector<Change>& changes,
                    pagefile::RecordStore& store) {
  std::vector<pagefile::PageFile> files(names.size());
  for (std::size_t f = 0; f < names.size(); ++f) {
    if (pagefile::open_page_file(files[f], names[f].c_str(), kOpenSharedReadWrite, nullptr) != 0) return 3;
    pagefile::begin_update(files[f]);
    pagefile::group_add(files[f]);
    change_member(files[f], changes[f]);
    static_cast<void>(pagefile::end_update(files[f]));
  }
  const int result = pagefile::group_commit(store);
  for (pagefile::PageFile& file : files) static_cast<void>(pagefile::close_page_file(file));
  return result == 0 ? 0 : 4;
}

void CrashingStore::insert(pagefile::PageFile& file, const std::uint8_t* key, std::uint32_t key_length,
                           const std::uint8_t* data, std::uint32_t data_length) {
  tree_record_store().insert(file, key, key_length, data, data_length);
}

void CrashingStore::erase(pagefile::PageFile& file, const std::uint8_t* key, std::uint32_t key_length) {
  // Only keys of transaction-id length are counted, and the count rises before the erase: with
  // crash_at_ 2, the first id is erased and the process ends with the second still in place.
  if (key_length == pagefile::kTransactionIdBytes && ++id_erases_ == crash_at_) {
    _exit(platform::fault::kCrashExitCode);
  }
  tree_record_store().erase(file, key, key_length);
}

int run_in_child(const platform::fault::Plan& plan, const std::function<int()>& fn) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    pagefile::install_corruption_reporter(&pagefile::thread_file_error_reporter());
    // Set after the fork, the plan stays in the child, and the parent's own writes run without it.
    platform::fault::set_plan(plan);
    int code = 1;
    try {
      code = fn();
    } catch (...) {
      code = 2;
    }
    // _exit skips the parent's exit handlers and the flushing of stdio buffers copied by the fork.
    // Only the low eight bits of code reach the parent, so 256 would read as 0.
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TestFolder::TestFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vlr-commit-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters, so path_ is taken from pattern only
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TestFolder::~TestFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string file_bytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void set_file_bytes(const std::string& name, const std::string& bytes) {
  // trunc drops the old content, so a longer earlier file leaves no tail behind the new bytes.
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int crash_index_limit(int usual) {
  return std::getenv("VLR_LONG_CRASH_TESTS") != nullptr ? 1 << 30 : usual;
}

std::uint32_t tear_seeds(std::uint32_t usual) {
  // Being set is enough, even to an empty value: 24 seeds become 384, and 2 become 32.
  return std::getenv("VLR_LONG_CRASH_TESTS") != nullptr ? usual * 16 : usual;
}

}  // namespace vlr::tree::testing

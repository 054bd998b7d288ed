// Test helpers for commits, crashes and sharing on real files: the records
// of a file as a map, changes to apply in one update, and the check that a
// file opens clean and holds exactly one of the states it may hold.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pagefile/pagefile.h"
#include "pagefile/tcfrecords.h"
#include "platform/fault.h"

namespace vlr::tree {
}

namespace vlr::tree::testing {

using Records = std::map<std::string, std::string>;

// Open flags: direct, read and write, others may read and write.
constexpr unsigned kOpenSharedReadWrite = 0x102;
constexpr unsigned kOpenCreateSharedReadWrite = 0x302;

// One update: keys to delete, then records to insert.
struct Change {
  std::vector<std::string> erase;
  Records put;
};

Records applied(const Records& before, const Change& change);
// Records of the tree, the minimum record left out.
Records read_records(pagefile::PageFile& file);
// The change, made in the file's update without ending it. A record put
// replaces one with its key.
void change_member(pagefile::PageFile& file, const Change& change);
// begin_update, the change, end_update (which commits); answers the commit's result.
int apply_change(pagefile::PageFile& file, const Change& change);
// A file made from nothing holding records.
void create_file(const std::string& name, const Records& records);

// Opens the files, makes each its change as a member of one group and
// commits the group through store; answers 0, 3 when a file does not open
// and 4 when the group commit fails.
int commit_as_group(const std::vector<std::string>& names, const std::vector<Change>& changes,
                    pagefile::RecordStore& store);

// Opens name to read and then to update (each settling a pending journal
// its own way), checking the tree each time, then checks the settled file
// on disk; fills state with its records. Answers "" or what is wrong.
std::string check_file(const std::string& name, Records& state);

// Runs fn in a forked child under the fault plan; answers the child's exit
// status (platform::fault::kCrashExitCode when the plan ended it), or -1
// when it did not exit normally.
int run_in_child(const platform::fault::Plan& plan, const std::function<int()>& fn);

// The record tree as a group commit's RecordStore, but ending the process
// at the n-th deletion of a transaction id from a TCF, before it happens:
// the members are armed and the TCFs from then on still hold the id.
class CrashingStore final : public pagefile::RecordStore {
 public:
  explicit CrashingStore(int crash_at_id_erase) : crash_at_(crash_at_id_erase) {}
  void insert(pagefile::PageFile& file, const std::uint8_t* key, std::uint32_t key_length,
              const std::uint8_t* data, std::uint32_t data_length) override;
  void erase(pagefile::PageFile& file, const std::uint8_t* key, std::uint32_t key_length) override;

 private:
  int crash_at_;
  int id_erases_ = 0;
};

// A fresh folder for a test's files, removed with everything in it.
class TestFolder {
 public:
  TestFolder();
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string file_bytes(const std::string& name);
void set_file_bytes(const std::string& name, const std::string& bytes);

// How long the crash loops run: every index up to `usual`, unless
// VLR_LONG_CRASH_TESTS is set, when they go to the end of the commit.
int crash_index_limit(int usual);
// How many ways of tearing each index tries: `usual`, or sixteen times as
// many with VLR_LONG_CRASH_TESTS.
std::uint32_t tear_seeds(std::uint32_t usual);

}  // namespace vlr::tree::testing

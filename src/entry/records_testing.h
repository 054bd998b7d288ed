// Test support for operations on real data files: a fixture with a scratch
// folder and a small table of people, and a child process that holds a file
// of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "entry/entry_testing.h"
#include "program/declare.h"

namespace vlr::entry::testing {

// A child process, forked before the parent opens the file so that it has
// an open file of its own: run() lets it do its work (open the file, say)
// and answers what it reported; it then keeps what it holds until it is let go.
class Child {
 public:
  explicit Child(std::function<std::string()> work);
  ~Child() { release(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  std::string run();
  void release();

 private:
  int pid_ = -1;
  int from_child_ = -1;
  int to_child_ = -1;
};

// Shared read and write access, as an open's access code.
constexpr std::intptr_t kShared = 0x42;

constexpr int kById = 0, kByName = 1;

class RecordsTest : public DriverTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // ID (long), NAME (20 characters); a unique key on ID, one with
  // duplicates on NAME; a 40-byte memo.
  program::FileDeclaration people(std::int32_t extra = 0) const;
  // The same table in the data file named file in the folder.
  program::FileDeclaration people_in(const std::string& file, std::int32_t extra = 0) const;
  // The people table created when missing, and opened.
  std::unique_ptr<program::DeclaredFile> open(std::int32_t extra = 0) const;
  std::unique_ptr<program::DeclaredFile> open(const program::FileDeclaration& declaration) const;

  static void fill(program::DeclaredFile& f, std::int32_t id, const std::string& name);
  static int add(program::DeclaredFile& f, std::int32_t id, const std::string& name);
  static std::int32_t id(program::DeclaredFile& f);
  static std::string name(program::DeclaredFile& f);
  // The IDs read by repeating op until it fails.
  static std::vector<std::int32_t> walk(program::DeclaredFile& f, host::Op op);
  static std::intptr_t number(program::DeclaredFile& f);

  // Five people; record numbers follow their IDs in adding order.
  std::unique_ptr<program::DeclaredFile> five() const;

  std::filesystem::path folder_;
};

}  // namespace vlr::entry::testing

/*
 * Drives real data files in a per-test scratch folder, with a second process that works in step
 * with the test. One byte down a pipe starts the child's work, a zero-terminated answer comes back
 * up another, and a second byte lets it exit. Records are handled as raw bytes, the ID in 0 to 3
 * and the name in 4 to 23, so the helpers depend on the field order set in people_in().
 */
#include "entry/records_testing.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace vlr::entry::testing {

using program::DeclaredFile;
using program::FileDeclaration;
using host::Op;

Child::Child(std::function<std::string()> work) {
  int up[2], down[2];
  if (pipe(up) != 0 || pipe(down) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(up[0]);
    // Had the child kept this copy of the write end, its reads could never see end of file after
    // the parent closes the pipe.
    close(down[1]);
    char go;
    ssize_t unused = read(down[0], &go, 1);
    std::string answer = work();
    unused = write(up[1], answer.c_str(), answer.size() + 1);
    // Blocks here so that whatever the work left open stays open until release().
    unused = read(down[0], &go, 1);
    (void)unused;
    // Leaves without running the exit handlers and static destructors copied from the test
    // process.
    _exit(0);
  }
  close(up[1]);
  close(down[0]);
  from_child_ = up[0];
  to_child_ = down[1];
}

std::string Child::run() {
  ssize_t unused = write(to_child_, "g", 1);
  (void)unused;
  std::string answer;
  char c;
  while (read(from_child_, &c, 1) == 1 && c != '\0') answer += c;
  return answer;
}

void Child::release() {
  // Covers a child that was never started and a second call, such as the destructor's after an
  // explicit release().
  if (pid_ <= 0) return;
  ssize_t unused = write(to_child_, "x", 1);
  (void)unused;
  close(to_child_);
  close(from_child_);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void RecordsTest::SetUp() {
  DriverTest::SetUp();
  folder_ = std::filesystem::temp_directory_path() /
            ("vlr-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(::getpid()));
  std::filesystem::create_directories(folder_);
}

void RecordsTest::TearDown() {
  std::filesystem::remove_all(folder_);
  DriverTest::TearDown();
}

FileDeclaration RecordsTest::people(std::int32_t extra) const { return people_in("people", extra); }

FileDeclaration RecordsTest::people_in(const std::string& file, std::int32_t extra) const {
  FileDeclaration d(folder_.string() + "/" + file + "\\!P");
  d.option_bits(kOptionCreate);
  d.field({.label = "ID"});
  d.field({.label = "NAME", .type = host::type::kString, .element_size = 20});
  if (extra > 0) d.field({.label = "PAD", .type = host::type::kString, .element_size = extra});
  d.key({.name = "BY_ID", .components = {program::ascending(1)}});
  d.key({.name = "BY_NAME", .components = {program::ascending(2)}, .flags = kKeyDuplicates});
  d.memo({.name = "NOTE", .size = 40});
  return d;
}

std::unique_ptr<DeclaredFile> RecordsTest::open(std::int32_t extra) const { return open(people(extra)); }

std::unique_ptr<DeclaredFile> RecordsTest::open(const FileDeclaration& declaration) const {
  auto file = std::make_unique<DeclaredFile>(declaration);
  if (!std::filesystem::exists(folder_ / "people.VLR")) {
    EXPECT_EQ(file->run(Op::kCreate).error, 0);
  }
  EXPECT_EQ(file->run(Op::kOpen, {}, {kShared}).error, 0);
  return file;
}

void RecordsTest::fill(DeclaredFile& f, std::int32_t id, const std::string& name) {
  std::memcpy(f.record(), &id, 4);
  std::memset(f.record() + 4, ' ', 20);
  // Longer names are cut to the field's 20 bytes; shorter ones keep the blank padding.
  std::memcpy(f.record() + 4, name.data(), std::min<std::size_t>(name.size(), 20));
}

int RecordsTest::add(DeclaredFile& f, std::int32_t id, const std::string& name) {
  fill(f, id, name);
  return f.run(Op::kAdd).error;
}

std::int32_t RecordsTest::id(DeclaredFile& f) {
  std::int32_t v;
  std::memcpy(&v, f.record(), 4);
  return v;
}

std::string RecordsTest::name(DeclaredFile& f) {
  std::string s(reinterpret_cast<const char*>(f.record() + 4), 20);
  // An all-blank name gives npos, and npos + 1 wraps to 0, so the result is empty.
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

std::vector<std::int32_t> RecordsTest::walk(DeclaredFile& f, Op op) {
  std::vector<std::int32_t> ids;
  while (f.run(op).error == 0) ids.push_back(id(f));
  return ids;
}

std::intptr_t RecordsTest::number(DeclaredFile& f) { return f.run(Op::kRecordNumber).value; }

std::unique_ptr<DeclaredFile> RecordsTest::five() const {
  // The adding order 30, 10, 50, 20, 40 differs from both the ID order and the name order (alice
  // 10 and 20, bob 50, carol 30, dave 40), so a walk shows which one it followed.
  auto f = open();
  EXPECT_EQ(add(*f, 30, "carol"), 0);
  EXPECT_EQ(add(*f, 10, "alice"), 0);
  EXPECT_EQ(add(*f, 50, "bob"), 0);
  EXPECT_EQ(add(*f, 20, "alice"), 0);
  EXPECT_EQ(add(*f, 40, "dave"), 0);
  return f;
}

}  // namespace vlr::entry::testing

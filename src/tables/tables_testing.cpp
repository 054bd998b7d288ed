#include "tables/tables_testing.h"

#include <sys/stat.h>

#include <cstring>

#include "host/alloc.h"
#include "pagefile/corruption.h"
#include "tables/lifecycle.h"

namespace vlr::tables::table_testing {

Folder::Folder() { pagefile::install_corruption_reporter(&pagefile::thread_file_error_reporter()); }

// True for a folder as well, since only the success of stat counts.
bool file_exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

TestTable::TestTable(const std::string& name, std::int32_t record_length, std::vector<MemoDecl> memos,
                     int run_time_keys)
    : record_(static_cast<std::size_t>(record_length) + 1, 0) {
  set_name(name);
  table_.record = record_.data();
  table_.record_length = record_length;
  memos_.resize(memos.size());
  memo_buffers_.resize(memos.size());
  for (std::size_t m = 0; m < memos.size(); ++m) {
    memo_buffers_[m].assign(static_cast<std::size_t>(memos[m].size) + 1, ' ');
    memos_[m].buffer = memo_buffers_[m].data();
    memos_[m].size = memos[m].size;
    memos_[m].flags = memos[m].flags;
  }
  table_.memos = memos_.empty() ? nullptr : memos_.data();
  table_.memo_count = static_cast<std::int32_t>(memos_.size());
  keys_.resize(static_cast<std::size_t>(run_time_keys));
  for (int k = 0; k < run_time_keys; ++k) {
    keys_[static_cast<std::size_t>(k)].flags = host::kKeyFlagRunTime;
    keys_[static_cast<std::size_t>(k)].position = k;
  }
  table_.keys = keys_.empty() ? nullptr : keys_.data();
  table_.key_count = run_time_keys;
}

TestTable::~TestTable() {
  (void)close_table(&table_);
  // Released only after the close, which is still handed the block holding this name.
  host::release(table_.file_name);
}

void TestTable::set_name(const std::string& name) {
  host::release(table_.file_name);
  // The extra byte holds the terminating zero, which the copy below includes.
  table_.file_name = static_cast<char*>(host::allocate(name.size() + 1));
  std::memcpy(table_.file_name, name.c_str(), name.size() + 1);
}

void TestTable::set_memo_text(int m, const std::string& text) {
  host::MemoDescriptor& d = memo(m);
  std::memset(d.buffer, ' ', static_cast<std::size_t>(d.size));
  std::memcpy(d.buffer, text.data(), std::min(text.size(), static_cast<std::size_t>(d.size)));
}

std::string TestTable::memo_text(int m) {
  host::MemoDescriptor& d = memo(m);
  return std::string(d.buffer, static_cast<std::size_t>(d.size));
}

}  // namespace vlr::tables::table_testing

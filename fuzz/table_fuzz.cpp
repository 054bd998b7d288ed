// Feeds arbitrary records of one table to the table layer, as they would be
// read from a damaged file: its definition pieces, data records, key
// entries, memo and BLOB pieces, counts and collation record. The records
// are written into a data file, which the table checker then checks and
// the table layer opens without a declaration (the definition read from the
// file) and reads in record order, in every key's order and by number. Any
// input must end in results, host errors or a DataCorruption: never a
// crash, a hang, a leak or undefined behaviour.
//
// The input is a list of records, each a tag byte, a 2-byte little-endian
// length and that many bytes, which the tag places in table 1 ("T"):
//   0 a definition piece (numbered in order)   1 a data record (numbered in order)
//   2 a key entry: the bytes after the prefix, all key
//   3 a key entry whose last 4 bytes are its data
//   4 a memo piece: record number, memo, piece number, then the data
//   5 a count record: its index, then the data
//   6 the collation record's data
//   7 any record: a key length byte, the key, the data
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/alloc.h"
#include "host/driverblocks.h"
#include "pagefile/corruption.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "pagefile/bytecoding.h"
#include "tables/definition.h"
#include "tables/endoperation.h"
#include "tables/lifecycle.h"
#include "tables/memos.h"
#include "tables/opentable.h"
#include "tables/tablecheck.h"
#include "tree/filecheck.h"
#include "tree/recordtree.h"

namespace {

using namespace vlr;

constexpr std::uint32_t kTable = 1;
constexpr unsigned kCreateReadWrite = pagefile::kOpenCreate | vlr::pagefile::kOpenDirect | 0x02;
constexpr unsigned kReadShared = 0x40;
// Each walk stops after this many steps: a sound table of the input's size
// has far fewer records.
constexpr int kStepLimit = 3000;

std::string data_file_name() {
  const std::filesystem::path folder =
      std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  return (folder / ("vlr-table-fuzz-" + std::to_string(::getpid()) + ".vlr")).string();
}

std::vector<std::uint8_t> prefixed(std::uint8_t type, const std::uint8_t* bytes, std::size_t size) {
  std::vector<std::uint8_t> key(5);
  pagefile::put32_be(key.data(), kTable);
  key[4] = type;
  key.insert(key.end(), bytes, bytes + size);
  return key;
}

struct Raw {
  std::vector<std::uint8_t> key;
  std::vector<std::uint8_t> data;
};

Raw record_of(std::uint8_t tag, const std::uint8_t* p, std::size_t n, std::uint16_t& pieces,
              std::uint32_t& records) {
  Raw r;
  switch (tag % 8) {
    case 0: {
      const std::uint8_t number[2] = {static_cast<std::uint8_t>(pieces), static_cast<std::uint8_t>(pieces >> 8)};
      ++pieces;
      r.key = prefixed(250, number, 2);
      r.data.assign(p, p + n);
      break;
    }
    case 1: {
      std::uint8_t number[4];
      pagefile::put32_be(number, records++);
      r.key = prefixed(243, number, 4);
      r.data.assign(p, p + n);
      break;
    }
    case 2:
      if (n == 0) break;
      r.key = prefixed(p[0] % 4, p + 1, n - 1);
      break;
    case 3:
      if (n < 5) break;
      r.key = prefixed(p[0] % 4, p + 1, n - 5);
      r.data.assign(p + n - 4, p + n);
      break;
    case 4:
      if (n < 7) break;
      r.key = prefixed(252, p, 7);
      r.data.assign(p + 7, p + n);
      break;
    case 5:
      if (n == 0) break;
      r.key = prefixed(246, p, 1);
      r.data.assign(p + 1, p + n);
      break;
    case 6: {
      const std::uint8_t one = 1;
      r.key = prefixed(251, &one, 1);
      r.data.assign(p, p + n);
      break;
    }
    default: {
      if (n == 0) break;
      const std::size_t key_length = p[0] < n - 1 ? p[0] : n - 1;
      r.key.assign(p + 1, p + 1 + key_length);
      r.data.assign(p + 1 + key_length, p + n);
      break;
    }
  }
  return r;
}

std::vector<Raw> parse(const std::uint8_t* data, std::size_t size) {
  std::vector<Raw> records;
  // The table's name record leads to table 1.
  Raw name;
  name.key = {254, 'T'};
  name.data = {0, 0, 0, kTable};
  records.push_back(name);
  std::uint16_t pieces = 0;
  std::uint32_t numbers = 2;
  for (std::size_t at = 0; at + 3 <= size;) {
    const std::uint8_t tag = data[at];
    std::size_t n = data[at + 1] | (data[at + 2] << 8);
    at += 3;
    if (n > size - at) n = size - at;
    Raw r = record_of(tag, data + at, n, pieces, numbers);
    at += n;
    if (!r.key.empty() && r.key.size() + r.data.size() <= vlr::pagefile::kMaxRecordLength) records.push_back(std::move(r));
  }
  return records;
}

bool write_file(const std::string& name, const std::vector<Raw>& records) {
  pagefile::PageFile file;
  if (pagefile::open_page_file(file, name.c_str(), kCreateReadWrite, nullptr) != 0) return false;
  pagefile::begin_update(file);
  vlr::tree::RecordTree tree(file);
  for (const Raw& r : records) {
    vlr::pagefile::StoredRecord* record = vlr::pagefile::new_record(static_cast<std::uint32_t>(r.key.size()),
                                      static_cast<std::uint32_t>(r.data.size()));
    std::memcpy(record->bytes(), r.key.data(), r.key.size());
    if (!r.data.empty()) std::memcpy(record->data(), r.data.data(), r.data.size());
    try {
      tree.insert(record);  // a key given twice is refused, and the record freed
    } catch (const vlr::pagefile::DataCorruption&) {
    }
  }
  file.header().set_number(1000);
  const bool committed = pagefile::end_update(file) == 0;
  return pagefile::close_page_file(file) == 0 && committed;
}

void check(const std::string& name) {
  pagefile::PageFile file;
  try {
    if (vlr::tree::open_for_check(file, name.c_str(), nullptr) == 0) {
      static_cast<void>(vlr::tree::check_open_file(file));
      static_cast<void>(vlr::tables::check_tables(file));
    }
  } catch (const vlr::pagefile::DataCorruption&) {
  }
  static_cast<void>(pagefile::end_access(file));
  static_cast<void>(pagefile::close_page_file(file));
}

// What the host supplies once a table has been opened without a
// declaration: a record buffer of the stored length, and text memo buffers.
struct HostBuffers {
  std::vector<std::uint8_t> record;
  void supply(host::OpenTable& block) {
    record.assign(static_cast<std::size_t>(block.record_length) + 1, 0);
    block.record = record.data();
    for (std::int32_t m = 0; m < block.memo_count; ++m) {
      host::MemoDescriptor& memo = block.memos[m];
      const std::int32_t size = memo.size;
      if (vlr::tables::is_blob(memo) || size <= 0) continue;
      memo.buffer = static_cast<char*>(host::allocate(static_cast<std::size_t>(size)));
    }
  }
};

// Runs a read, as the entry would: the operation's end follows it.
bool read_ok(host::OpenTable& block, host::HostError (*read)(tables::Table&)) {
  tables::Table* table = tables::Table::of(&block);
  if (table == nullptr) return false;
  const host::HostError error = read(*table);
  static_cast<void>(vlr::tables::end_operation(&block));
  return error == host::HostError::kNone;
}

void read_table(host::OpenTable& block) {
  tables::Table& table = *tables::Table::of(&block);
  table.set_file_order();
  for (int i = 0; i < kStepLimit && read_ok(block, [](tables::Table& t) { return t.next(); }); ++i) {
  }
  for (int i = 0; i < kStepLimit && read_ok(block, [](tables::Table& t) { return t.previous(); }); ++i) {
  }
  for (int k = 0; k < block.key_count; ++k) {
    host::KeyDescriptor* key = &block.keys[k];
    if ((key->flags & host::kKeyFlagRunTime) != 0) continue;
    table.set_key(key);
    for (int i = 0; i < kStepLimit && read_ok(block, [](tables::Table& t) { return t.next(); }); ++i) {
    }
  }
  for (std::uint32_t number = 2; number < 12; ++number) {
    static_cast<void>(table.get_by_number(number));
    static_cast<void>(vlr::tables::end_operation(&block));
  }
}

void open_and_read(const std::string& name) {
  host::OpenTable block{};
  const std::string table_name = name + "\\!T";
  block.file_name = static_cast<char*>(host::allocate(table_name.size() + 1));
  std::memcpy(block.file_name, table_name.c_str(), table_name.size() + 1);
  HostBuffers buffers;
  bool damaged = false;
  try {
    if (vlr::tables::open_operation(&block, kReadShared) == host::HostError::kNone) {
      buffers.supply(block);
      read_table(block);
    }
  } catch (const vlr::pagefile::DataCorruption&) {
    damaged = true;
  }
  try {
    if (damaged) {
      vlr::tables::discard_table(&block);
    } else {
      static_cast<void>(vlr::tables::close_table(&block));
    }
  } catch (const vlr::pagefile::DataCorruption&) {
    vlr::tables::discard_table(&block);
  }
  vlr::tables::free_definition(block);
  host::release(block.file_name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static vlr::pagefile::UnwindingReporter unwinding;
  static const bool installed = (pagefile::install_corruption_reporter(&unwinding), true);
  static const std::string name = data_file_name();
  (void)installed;
  if (!write_file(name, parse(data, size))) return 0;
  check(name);
  open_and_read(name);
  std::remove(name.c_str());
  return 0;
}

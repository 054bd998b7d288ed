// Writes the seed corpus of table_fuzz into the folder given as the
// argument: the records of the demo's PEOPLE table (a text memo, a BLOB and
// four keys), once each as the record kind its tag names and once as plain
// records.
#include <cstdio>
#include <string>
#include <vector>

#include "entry/driver.h"
#include "pagefile/corruption.h"
#include "pagefile/pagefile.h"
#include "pagefile/sharing.h"
#include "sample.h"
#include "tree/ownedrecord.h"
#include "tree/recordtree.h"

namespace {

using namespace vlr;

constexpr std::uint8_t kPeople = 1;

// Appends one input record in the form that table_fuzz's parse reads: tag, length with the low
// byte first, payload. A payload of 300 bytes gets the length bytes 0x2C 0x01. Two bytes hold at
// most 65535, so a payload must not be longer.
void add(std::string& seed, std::uint8_t tag, const std::string& payload) {
  seed += static_cast<char>(tag);
  seed += static_cast<char>(payload.size() & 0xFF);
  seed += static_cast<char>(payload.size() >> 8);
  seed += payload;
}

// The tag and payload that give back record (key, data) of table 1.
void add_as_kind(std::string& seed, const std::string& key, const std::string& data) {
  // The type follows the four-byte table number, so the key must have at least five bytes; main
  // skips shorter ones before calling.
  const auto type = static_cast<std::uint8_t>(key[4]);
  const std::string rest = key.substr(5);
  // For definition pieces and data records the number in the key is dropped, because record_of
  // counts them itself in the order they come. The walk in main gives them in key order.
  if (type == 250) return add(seed, 0, data);
  if (type == 243) return add(seed, 1, data);
  if (type == 252) return add(seed, 4, rest + data);
  if (type == 246) return add(seed, 5, rest + data);
  if (type == 251) return add(seed, 6, data);
  // The type byte leads the payload, where record_of takes it from p[0]. Tag 3 splits off the last
  // four bytes as data, so an entry without data needs tag 2 to keep its whole key.
  if (type < 4) return add(seed, data.empty() ? 2 : 3, static_cast<char>(type) + rest + data);
  add(seed, 7, static_cast<char>(key.size()) + key + data);
}

bool write_seed(const std::string& path, const std::string& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: table_fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string sample = folder + "/sample.vlr";
  vlr::entry::vlr_library_start();
  const int made = demo::make_sample_file(sample);
  vlr::entry::vlr_library_end();
  if (made != 0) return 1;
  std::string as_kinds, as_records;
  {
    static vlr::pagefile::UnwindingReporter unwinding;
    pagefile::install_corruption_reporter(&unwinding);
    pagefile::PageFile file;
    if (pagefile::open_page_file(file, sample.c_str(), pagefile::kOpenDirect, nullptr) != 0) return 1;
    vlr::tree::RecordTree tree(file);
    // The walk starts from an empty key, which sorts before every other, so the first next_after
    // gives the file's lowest record with a longer key.
    vlr::tree::OwnedRecord at(vlr::pagefile::new_record(0, 0));
    for (pagefile::StoredRecord* r = tree.next_after(*at); r != nullptr; r = tree.next_after(*at)) {
      // The position is a copy of the key just found, and the next search goes on from it.
      at.reset(pagefile::key_copy(*r));
      const std::string key(reinterpret_cast<const char*>(r->bytes()), r->key_length);
      const std::string data(reinterpret_cast<const char*>(r->data()), r->data_length());
      // The length 3 is given outright because the zero bytes would otherwise end the literal at
      // once. With the table number they form the four-byte prefix 0, 0, 0, 1; records of other
      // tables are passed over.
      if (key.size() < 5 || key.compare(0, 4, std::string("\0\0\0", 3) + static_cast<char>(kPeople)) != 0) continue;
      add_as_kind(as_kinds, key, data);
      add(as_records, 7, static_cast<char>(key.size()) + key + data);
    }
    static_cast<void>(pagefile::close_page_file(file));
  }
  std::remove(sample.c_str());
  return write_seed(folder + "/people-kinds", as_kinds) && write_seed(folder + "/people-records", as_records)
             ? 0
             : 1;
}

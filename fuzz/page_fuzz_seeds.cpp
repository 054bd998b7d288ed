// Writes the seed corpus of page_fuzz into the folder given as the argument:
// a few well-formed page blocks (plain, run-length packed, internal) and a
// header, each behind the byte that selects its decoder.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pagefile/fileheader.h"
#include "pagefile/pageimage.h"
#include "pagefile/pagerecords.h"

namespace {

using namespace vlr;

bool write_seed(const std::string& path, std::uint8_t selector, const std::uint8_t* bytes,
                std::size_t size) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  bool ok = std::fputc(selector, out) != EOF && std::fwrite(bytes, 1, size, out) == size;
  // Closing comes first in the condition so that the file is closed even after a failed write.
  // Buffered bytes may fail to reach the disk only here, so the result of the close counts too.
  return std::fclose(out) == 0 && ok;
}

vlr::pagefile::StoredRecord* page_tree(pagefile::StoredRecord* empty, int count, std::size_t data_length, char fill) {
  std::vector<pagefile::StoredRecord*> records;
  for (int i = 0; i < count; ++i) {
    // Three digits in each key keep byte order the same as loop order: twelve records get 101 to
    // 111 after the empty first key. The five shared leading bytes give prefix packing something
    // to shorten.
    std::string key = "\x01\x02\x03\x04\xF3" + std::to_string(100 + i);
    if (i == 0) key.clear();  // the minimum record
    vlr::pagefile::StoredRecord* r = vlr::pagefile::new_record(static_cast<std::uint32_t>(key.size()),
                                 static_cast<std::uint32_t>(data_length));
    std::memcpy(r->bytes(), key.data(), key.size());
    // The fill byte cycles through three values, so fill 'a' gives data of a, b, c, a, b over five
    // records, each one run of equal bytes. A length of 0 writes nothing.
    std::memset(r->data(), fill + i % 3, data_length);
    // Page numbers 0, 3, 6 and so on differ per record, so a mixed-up child would show. The fuzz
    // target compares them only for a level other than 0.
    r->child = i * 3;
    records.push_back(r);
  }
  return pagefile::build_balanced_tree(records.data(), static_cast<std::uint32_t>(records.size()), empty);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: page_fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  vlr::pagefile::StoredRecord* empty = vlr::pagefile::new_empty_tree();
  vlr::pagefile::PageScratch scratch;
  struct Seed {
    const char* name;
    int count;
    std::size_t data_length;
    char fill;
    std::uint8_t level;
  } seeds[] = {
      {"leaf-plain", 5, 3, 'a', 0},
      {"leaf-packed", 12, 90, '\0', 0},
      {"internal", 6, 0, 'a', 1},
  };
  bool ok = true;
  for (const Seed& s : seeds) {
    vlr::pagefile::StoredRecord* root = page_tree(empty, s.count, s.data_length, s.fill);
    std::uint32_t size = 0;
    std::uint8_t* block = pagefile::build_page_image(root, s.level, 0xFFFF, scratch, &size);
    // The write stands before ok, so a failed seed does not keep the later ones from being
    // written, yet still makes the exit code 1.
    ok = write_seed(folder + "/" + s.name, 0, block, size) && ok;
    delete[] block;
    pagefile::free_tree(root);
  }
  vlr::pagefile::FileHeader header;
  header.set_signature();
  header.set_change_counter(7);
  header.set_root(0);
  header.set_region_end(1, 2);
  // Region 1 ends at 2, and each later region both starts and ends there, so the bounds never run
  // backwards.
  for (int i = 2; i < vlr::pagefile::kRegionCount; ++i) {
    header.set_region_start(i, 2);
    header.set_region_end(i, 2);
  }
  ok = write_seed(folder + "/header", 1, header.bytes(), vlr::pagefile::kFileHeaderSize) && ok;
  // All the trees were built on this one empty tree, so it is freed once, after the last of them.
  pagefile::free_empty_tree(empty);
  return ok ? 0 : 1;
}

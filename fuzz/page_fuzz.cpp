// Feeds arbitrary bytes to the decoders of what a data file holds: the file
// header and page blocks (run-length and prefix unpacking with the page
// header checks). Any input must give either a decoded result or a
// DataCorruption: never a crash, a hang, a leak or undefined behaviour.
//
// The first input byte chooses the decoder: even bytes a page block, odd
// bytes a header; the rest is the block (padded with 0xB0 to whole units)
// or the header (padded with zeros to 512 bytes).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pagefile/corruption.h"
#include "pagefile/fileheader.h"
#include "pagefile/pageimage.h"
#include "pagefile/pagerecords.h"
#include "pagefile/regions.h"

namespace {

using namespace vlr;

class NoPages : public vlr::pagefile::PageMover {
 public:
  void move_page(pagefile::PageRef, pagefile::PageRef) override {}
  pagefile::PageRef new_temporary_ref() override { return -1; }
};

void fuzz_header(const std::uint8_t* data, std::size_t size) {
  vlr::pagefile::FileHeader header;
  std::memset(header.bytes(), 0, vlr::pagefile::kFileHeaderSize);
  std::memcpy(header.bytes(), data, size < vlr::pagefile::kFileHeaderSize ? size : vlr::pagefile::kFileHeaderSize);
  if (!header.valid()) return;
  volatile std::uint64_t sink = pagefile::logical_end(header);
  sink = sink + header.journal_pending() + header.number() +
         static_cast<std::uint32_t>(header.change_counter());
  NoPages pages;
  pagefile::Regions regions(header, pages);
  try {
    sink = sink + static_cast<std::uint32_t>(regions.size_class_of(header.root()));
  } catch (const vlr::pagefile::DataCorruption&) {
  }
  try {
    header.advance_number();
  } catch (const vlr::pagefile::DataCorruption&) {
  }
}

// Frees a decoded tree however the decoding ends.
struct TreeHolder {
  vlr::pagefile::StoredRecord* root = nullptr;
  ~TreeHolder() { pagefile::free_tree(root); }
};

void fuzz_page(const std::uint8_t* data, std::size_t size) {
  if (size > vlr::pagefile::kLargestPageBytes) size = vlr::pagefile::kLargestPageBytes;
  const std::uint32_t block_size = vlr::pagefile::round_to_units(static_cast<std::uint32_t>(size ? size : 1));
  std::vector<std::uint8_t> block(block_size, vlr::pagefile::kPagePadByte);
  std::memcpy(block.data(), data, size);

  static vlr::pagefile::StoredRecord* const empty = vlr::pagefile::new_empty_tree();
  static vlr::pagefile::PageScratch scratch;
  TreeHolder first;
  vlr::pagefile::DecodedPage page;
  try {
    page = pagefile::decode_page_image(block.data(), block_size, empty, scratch);
  } catch (const vlr::pagefile::DataCorruption&) {
    return;
  }
  first.root = page.records;

  // What decodes must pack again and decode to the same records.
  std::uint32_t rebuilt_size = 0;
  std::uint8_t* rebuilt;
  try {
    rebuilt = pagefile::build_page_image(page.records, page.level, 0xFFFF, scratch, &rebuilt_size);
  } catch (const vlr::pagefile::DataCorruption&) {
    return;  // too large to store once packed again
  }
  TreeHolder second;
  second.root = pagefile::decode_page_image(rebuilt, rebuilt_size, empty, scratch).records;
  delete[] rebuilt;
  vlr::pagefile::StoredRecord* a = pagefile::first_record(first.root);
  vlr::pagefile::StoredRecord* b = pagefile::first_record(second.root);
  for (; a != nullptr && b != nullptr; a = pagefile::next_record(a), b = pagefile::next_record(b)) {
    if (a->total_length != b->total_length || a->key_length != b->key_length ||
        std::memcmp(a->bytes(), b->bytes(), a->total_length) != 0 ||
        (page.level != 0 && a->child != b->child)) {
      __builtin_trap();
    }
  }
  if (a != nullptr || b != nullptr) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool armed = (vlr::pagefile::install_corruption_reporter(&vlr::pagefile::thread_file_error_reporter()), true);
  (void)armed;
  if (size == 0) return 0;
  if (data[0] & 1) {
    fuzz_header(data + 1, size - 1);
  } else {
    fuzz_page(data + 1, size - 1);
  }
  return 0;
}

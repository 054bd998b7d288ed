// The on-disk form of one page: a 13-byte header, one child reference per
// record in an internal page, then the record area, prefix packed and, when
// that makes the page smaller, run-length packed. The block is padded with
// 0xB0 to a whole number of 256-byte units; that number is its size class.
// This file turns a page's records into such a block and back, checking every
// length on the way in.
#pragma once

#include <cstdint>
#include <vector>

#include "pagefile/fileheader.h"
#include "pagefile/pageref.h"
#include "pagefile/storedrecord.h"

namespace vlr::pagefile {

// The page header, little-endian.
constexpr unsigned kPageHomeAt = 0;            // 4: home file offset
constexpr unsigned kPageStoredLengthAt = 4;    // 2: header, child references and area as stored
constexpr unsigned kPageUnpackedLengthAt = 6;  // 2: the same, unpacked
constexpr unsigned kPageAccountedSizeAt = 8;   // 2: the size the tree splits by
constexpr unsigned kPageRecordCountAt = 10;    // 2
constexpr unsigned kPageLevelAt = 12;          // 1: 0 for a leaf
constexpr std::uint32_t kPageHeaderSize = 13;
constexpr std::uint32_t kChildRefSize = 4;
constexpr std::uint8_t kPagePadByte = 0xB0;

constexpr std::uint32_t round_to_units(std::uint32_t length) {
  return (length + kPageUnit - 1) / kPageUnit * kPageUnit;
}

// Buffers reused from page to page so that packing and unpacking allocate
// nothing but records and images.
struct PageScratch {
  std::vector<std::uint8_t> block;    // a block as read
  std::vector<std::uint8_t> plain;    // header, child references and unpacked area
  std::vector<std::uint8_t> packed;   // the run-length packed area
  std::vector<StoredRecord*> records; // records in order
  std::vector<std::uint16_t> shape;   // an in-page tree's shape
  std::vector<std::uint8_t> arena;    // records laid out before their arena is made
  std::vector<std::uint8_t> image;    // a block as built

  std::uint8_t* block_of(std::uint32_t size) {
    if (block.size() < size) block.resize(size);
    return block.data();
  }
};

// What a block decodes to.
class RecordArena;
struct DecodedPage {
  StoredRecord* records = nullptr;   // root of a balanced tree (the marker when empty)
  RecordArena* arena = nullptr;      // where all the records are (nullptr for none)
  std::uint32_t accounted_size = 0;
  std::uint8_t level = 0;
};

// Decodes a block of block_size bytes (a multiple of 256). Its stored length
// rounded up to 256 must equal the block size (else corruption 1477); a
// stored length below its unpacked length means the area is run-length
// packed (522, 530); the records must fill the unpacked area exactly (1602).
// The tree is balanced by halving, or built in the shape given (see
// record_tree_shape; one that does not fit is 1602 too). On corruption
// nothing is left allocated.
[[nodiscard]] DecodedPage decode_page_image(const std::uint8_t* block, std::uint32_t block_size,
                              StoredRecord* empty, PageScratch& scratch,
                              const std::uint16_t* shape = nullptr);

// Builds the block of a page whose tree is root: header, child references of
// an internal page, prefix-packed records, run-length packed only when its
// rounded length is strictly smaller. An unpacked length above
// accounted_size is corruption 1659, a block above 15104 bytes 1678. The
// home offset is left 0. Answers a block from new[] of *block_size bytes.
[[nodiscard]] std::uint8_t* build_page_image(StoredRecord* root, std::uint8_t level,
                               std::uint32_t accounted_size, PageScratch& scratch,
                               std::uint32_t* block_size);
// The same block, built in scratch.image; answers its size.
std::uint32_t build_page_block(StoredRecord* root, std::uint8_t level,
                               std::uint32_t accounted_size, PageScratch& scratch);

// Rewrites the child references of an internal page's block from its records
// (placement may have moved the children since the block was built).
void refresh_child_refs(std::uint8_t* block, StoredRecord* root);

// The home offset a page's block names in its first field, and sets there.
// Every block written to the file names the home it is written for (its
// journal copy too), so a block read for ref that names another home lies
// where it does not belong.
std::uint32_t page_home(const std::uint8_t* block);
void set_page_home(std::uint8_t* block, PageRef ref);

}  // namespace vlr::pagefile

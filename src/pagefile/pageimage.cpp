/*
 * Converts between a page's record tree and its block on disk. Building has two stages:
 * lay_out_block fills the scratch buffers and settles every length, then write_block assembles the
 * block at its destination, so the two public builders differ only in where the block ends up.
 * Decoding runs the other way, checking the header lengths before anything is read by them, then
 * unpacking the area, making the records and linking them into a tree. All of it shares one
 * PageScratch, whose contents hold only until its next use.
 */
#include "pagefile/pageimage.h"

#include <cstring>

#include "pagefile/bytecoding.h"
#include "pagefile/corruption.h"
#include "pagefile/packing.h"
#include "pagefile/pagerecords.h"

namespace vlr::pagefile {

namespace {

// The page header's 2-byte lengths cannot say more.
constexpr std::uint32_t kLongestUnpackedPage = 0xFFFF;

// Grows a buffer and never shrinks it. Growing may move the buffer, which ends earlier pointers
// into it, and bytes left from a previous page remain, so callers read only what they have just
// written.
template <typename T>
T* grown(std::vector<T>& buffer, std::size_t size) {
  if (buffer.size() < size) buffer.resize(size);
  return buffer.data();
}

// Length of the part that is never run-length packed. An internal page of three records has 13 + 4
// * 3 = 25 bytes, a leaf always 13.
std::uint32_t fixed_part(std::uint8_t level, std::uint32_t count) {
  return kPageHeaderSize + (level != 0 ? kChildRefSize * count : 0);
}

}  // namespace

DecodedPage decode_page_image(const std::uint8_t* block, std::uint32_t block_size,
                              StoredRecord* empty, PageScratch& scratch,
                              const std::uint16_t* shape) {
  // The header fields below may be read only once the block is known to hold a header.
  if (block_size < kPageHeaderSize) raise_corruption(Corruption::kStoredLengthMismatch);
  const std::uint32_t stored = get16(block + kPageStoredLengthAt);
  const std::uint32_t unpacked = get16(block + kPageUnpackedLengthAt);
  const std::uint32_t count = get16(block + kPageRecordCountAt);
  DecodedPage page;
  page.accounted_size = get16(block + kPageAccountedSizeAt);
  page.level = block[kPageLevelAt];

  const std::uint32_t fixed = fixed_part(page.level, count);
  // The second test keeps stored - fixed from wrapping below zero. A stored length of 5 rounds to
  // 256 and passes the first test, but is shorter than the 13-byte header.
  if (round_to_units(stored) != block_size || fixed > stored) {
    raise_corruption(Corruption::kStoredLengthMismatch);
  }
  // Without this the subtraction below would wrap: an unpacked length of 2 in a leaf gives 2 - 13.
  if (fixed > unpacked) raise_corruption(Corruption::kRecordsMisfit);
  const std::uint32_t area_length = unpacked - fixed;
  const std::uint8_t* area = block + fixed;
  // When the lengths do not say packed, the unpacked length is at most the stored one, so the
  // plain area lies inside the block. The buffer for a packed area stays below 64 KiB, since the
  // length comes from a 2-byte field.
  if (stored < unpacked) {
    std::uint8_t* plain = grown(scratch.plain, area_length);
    run_length_unpack(area, stored - fixed, plain, area_length);
    area = plain;
  }

  StoredRecord** records = grown(scratch.records, count);
  page.arena = unpack_records(area, area_length, count, records, scratch.arena);
  if (page.level != 0) {
    const std::uint8_t* refs = block + kPageHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i) {
      // The cast brings back negative references, which were written as their unsigned bit
      // pattern.
      records[i]->child = static_cast<PageRef>(get32(refs + kChildRefSize * i));
    }
  }
  if (shape == nullptr) {
    page.records = build_balanced_tree(records, count, empty);
    return page;
  }
  page.records = build_shaped_tree(records, count, shape, empty);
  // No tree holds the records when the shape does not fit, so they are freed one by one before the
  // corruption is raised.
  if (page.records == nullptr) {
    for (std::uint32_t i = 0; i < count; ++i) free_record(records[i]);
    raise_corruption(Corruption::kRecordsMisfit);
  }
  return page;
}

namespace {

// A block laid out in the scratch buffers, waiting to be written where its
// caller wants it.
struct LaidOutBlock {
  std::uint32_t fixed;     // header and child references, in scratch.plain
  std::uint32_t unpacked;
  std::uint32_t stored;
  std::uint32_t size;      // stored rounded to page units
  std::uint32_t count;
  const std::uint8_t* area;  // the records as stored
};

// Leaves the child references and plain records in scratch.plain and a packed area, if used, in
// scratch.packed. The result points into these buffers, so it must be written out before the
// scratch is used again.
LaidOutBlock lay_out_block(StoredRecord* root, std::uint8_t level, std::uint32_t accounted_size,
                           PageScratch& scratch) {
  const std::uint32_t count = root->count;
  const std::uint32_t fixed = fixed_part(level, count);

  StoredRecord** records = grown(scratch.records, count);
  // Every length below relies on the count kept in the root, so a walk that yields another number
  // of records stops the build.
  if (records_in_order(root, records, count) != count) raise_corruption(Corruption::kRecordsMisfit);
  // The buffer is sized for the worst case beforehand, because pack_record is given no limit and a
  // resize in the loop would move the buffer under plain.
  std::uint64_t bound = fixed;
  for (std::uint32_t i = 0; i < count; ++i) bound += packed_record_bound(*records[i]);
  std::uint8_t* plain = grown(scratch.plain, bound);

  // Two positions advance together. With three records in an internal page the references go to
  // 13, 17 and 21 and the records start at 25.
  std::uint32_t at = fixed;
  std::uint32_t child_at = kPageHeaderSize;
  const StoredRecord* previous = nullptr;
  for (std::uint32_t i = 0; i < count; ++i) {
    const StoredRecord* r = records[i];
    if (level != 0) {
      put32(plain + child_at, static_cast<std::uint32_t>(r->child));
      child_at += kChildRefSize;
    }
    // A record is packed against the one before it, so order matters; the first has no
    // predecessor.
    at += pack_record(previous, *r, plain + at);
    previous = r;
  }
  const std::uint32_t unpacked = at;
  if (unpacked > accounted_size || unpacked > kLongestUnpackedPage) {
    raise_corruption(Corruption::kUnpackedBeyondAccounted);
  }

  const std::uint32_t area_length = unpacked - fixed;
  std::uint8_t* packed = grown(scratch.packed, area_length + kRunLengthSlack);
  const std::uint32_t packed_length = run_length_pack(plain + fixed, area_length, packed);
  // A length of 0 means there is no packed form. Otherwise whole units decide: 60 bytes packed to
  // 30 still take 256, so they stay plain, while 1200 packed to 200 save four units.
  const bool use_packed =
      packed_length != 0 && round_to_units(fixed + packed_length) < round_to_units(unpacked);
  const std::uint32_t stored = use_packed ? fixed + packed_length : unpacked;
  // The limit, 15104, is 59 whole units, so rounding up a length that passes cannot exceed it.
  if (stored > kLargestPageBytes) raise_corruption(Corruption::kPageTooLarge);
  return {fixed, unpacked, stored, round_to_units(stored), count, use_packed ? packed : plain + fixed};
}

// Needs room for block.size bytes at image and the scratch exactly as lay_out_block left it.
void write_block(const LaidOutBlock& block, std::uint8_t level, std::uint32_t accounted_size,
                 const PageScratch& scratch, std::uint8_t* image) {
  put32(image + kPageHomeAt, 0);
  put16(image + kPageStoredLengthAt, block.stored);
  put16(image + kPageUnpackedLengthAt, block.unpacked);
  put16(image + kPageAccountedSizeAt, accounted_size);
  put16(image + kPageRecordCountAt, block.count);
  image[kPageLevelAt] = level;
  // The copy starts behind the header because the layout leaves the first 13 bytes of
  // scratch.plain unset.
  std::memcpy(image + kPageHeaderSize, scratch.plain.data() + kPageHeaderSize, block.fixed - kPageHeaderSize);
  std::memcpy(image + block.fixed, block.area, block.stored - block.fixed);
  // Padding covers 0 to 255 bytes; a stored length of 24 leaves 232.
  std::memset(image + block.stored, kPagePadByte, block.size - block.stored);
}

}  // namespace

std::uint32_t build_page_block(StoredRecord* root, std::uint8_t level,
                               std::uint32_t accounted_size, PageScratch& scratch) {
  const LaidOutBlock block = lay_out_block(root, level, accounted_size, scratch);
  // scratch.image is a buffer of its own, so growing it does not disturb the layout in plain and
  // packed.
  write_block(block, level, accounted_size, scratch, grown(scratch.image, block.size));
  return block.size;
}

// Written straight into its own allocation, not through scratch.image.
std::uint8_t* build_page_image(StoredRecord* root, std::uint8_t level,
                               std::uint32_t accounted_size, PageScratch& scratch,
                               std::uint32_t* block_size) {
  const LaidOutBlock block = lay_out_block(root, level, accounted_size, scratch);
  // Allocated only after the layout has passed its checks, so a corruption raised there leaks no
  // block.
  auto* image = new std::uint8_t[block.size];
  write_block(block, level, accounted_size, scratch, image);
  *block_size = block.size;
  return image;
}

// References have a fixed size and are never packed, so they can be replaced without changing any
// length. The tree must hold the same records, in the same order, as when the block was built.
void refresh_child_refs(std::uint8_t* block, StoredRecord* root) {
  if (block[kPageLevelAt] == 0) return;
  std::uint8_t* at = block + kPageHeaderSize;
  for (StoredRecord* r = first_record(root); r != nullptr; r = next_record(r)) {
    put32(at, static_cast<std::uint32_t>(r->child));
    at += kChildRefSize;
  }
}

std::uint32_t page_home(const std::uint8_t* block) { return get32(block + kPageHomeAt); }

void set_page_home(std::uint8_t* block, PageRef ref) {
  put32(block + kPageHomeAt, static_cast<std::uint32_t>(home_offset(ref)));
}

}  // namespace vlr::pagefile

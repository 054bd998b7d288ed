// Where the packed images of changed pages wait while a big update holds
// more changed pages than memory allows: a temporary file of the platform's
// making (platform/tempfile.h), which has no name in any folder and goes
// with its handle, created on the first image and closed when the last
// image leaves it, when the cache is dropped and when its owner goes,
// whatever the way out.
//
// The images may be pages of an enciphered file, so every entry is
// enciphered (platform/scratchcipher.h) under the file's own random key,
// which lives in memory only and is drawn anew with each file; each entry
// that is written, a reused room's included, takes a stream number of its
// own.
//
// Each entry is a page's packed image followed by the shape of its in-page
// tree (pagerecords.h), which a changed page must keep: it decides where
// the page splits. The room of an entry that leaves, in whole 256-byte
// units, is reused by the next entry of the same room.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/scratchcipher.h"
#include "platform/win32.h"

namespace vlr::pagefile {

// Where one entry lies in the file; image size 0 for none.
struct SpillSlot {
  std::uint64_t at = 0;
  std::uint64_t stream = 0;  // of its keystream
  std::uint32_t image_size = 0;
  std::uint32_t shape_size = 0;
  bool holds() const { return image_size != 0; }
  std::uint32_t bytes() const { return image_size + shape_size; }
};

class SpillFile {
 public:
  SpillFile() = default;
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  // Writes an image and a shape as one entry and fills slot. Answers false,
  // leaving slot empty, when the file cannot be made or written; after that
  // every put fails until the file is closed, so that a full disk costs
  // memory instead of changes.
  bool put(const std::uint8_t* image, std::uint32_t image_size, const std::uint16_t* shape,
           std::uint32_t shape_entries, SpillSlot& slot);
  // Reads the image of slot, and its shape after it when asked, into out; a
  // short read is corruption 2172.
  void get(const SpillSlot& slot, std::uint8_t* out, bool with_shape);
  // The image leaves; the file goes with its last image.
  void release(SpillSlot& slot);
  // Forgets every image and deletes the file.
  void close();

  std::uint32_t images() const { return images_; }
  // A path that opens the file's bytes while it is open, empty while it is
  // closed: for checks of what reaches the disk.
  std::string open_path() const;
  bool failed() const { return failed_; }
  bool is_open() const { return handle_ != kClosed; }

 private:
  static constexpr platform::HANDLE kClosed = -1;
  bool open();
  bool seek(std::uint64_t at);

  platform::HANDLE handle_ = kClosed;
  platform::ScratchCipher cipher_;
  std::uint64_t next_stream_ = 0;
  std::uint64_t end_ = 0;
  std::uint32_t images_ = 0;
  bool failed_ = false;
  // Free room by size in units: the offsets of entries that left.
  std::vector<std::vector<std::uint64_t>> free_;
  std::vector<std::uint8_t> buffer_;  // an entry as it is written
};

}  // namespace vlr::pagefile

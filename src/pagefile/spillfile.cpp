/*
 * Keeps packed page images on disk as enciphered entries and hands their bytes back on request. A
 * put opens the file if need be, enciphers a whole room in the buffer and writes it to a freed
 * room of the same size or at the end; the slot it fills tells a later get where the entry lies
 * and which stream deciphers it. A release lists the room as free, and the one that brings the
 * image count to zero closes the file, which also forgets the key, the free rooms and an earlier
 * failure.
 */
#include "pagefile/spillfile.h"

#include <cstring>

#include "pagefile/corruption.h"
#include "pagefile/pageref.h"
#include "platform/tempfile.h"

namespace vlr::pagefile {

SpillFile::~SpillFile() { close(); }

bool SpillFile::open() {
  if (is_open()) return true;
  if (failed_) return false;
  // No key, no file: the images stay in memory rather than reach the disk
  // readable.
  const platform::HFILE file = cipher_.draw_key() ? platform::create_temporary_file() : platform::HFILE_ERROR;
  if (file == platform::HFILE_ERROR) {
    cipher_.forget_key();
    failed_ = true;
    return false;
  }
  handle_ = static_cast<platform::HANDLE>(file);
  end_ = 0;
  return true;
}

std::string SpillFile::open_path() const {
  return is_open() ? platform::open_file_path(static_cast<platform::HFILE>(handle_)) : std::string();
}

bool SpillFile::seek(std::uint64_t at) {
  platform::LONG high = static_cast<platform::LONG>(at >> 32);
  const platform::DWORD low = platform::SetFilePointer(
      handle_, static_cast<platform::LONG>(at & 0xFFFFFFFFu), &high, platform::FILE_BEGIN);
  // The low half of a valid offset can equal the error value, so the last error decides whether
  // the move failed.
  return !(low == platform::INVALID_SET_FILE_POINTER &&
           platform::GetLastError() != 0);
}

namespace {

// Rounds up to whole units: with units of 256 bytes, an image of 300 and a shape of 20 take 2
// units, or 512 bytes.
std::uint32_t room_units(const SpillSlot& slot) { return (slot.bytes() + kPageUnit - 1) / kPageUnit; }

}  // namespace

bool SpillFile::put(const std::uint8_t* image, std::uint32_t image_size, const std::uint16_t* shape,
                    std::uint32_t shape_entries, SpillSlot& slot) {
  slot = SpillSlot{};
  if (failed_ || !open()) return false;
  // The number goes up even when the write then fails, and close does not reset it, so no two
  // entries share a stream.
  SpillSlot made{0, ++next_stream_, image_size, static_cast<std::uint32_t>(shape_entries * sizeof *shape)};
  const std::uint32_t units = room_units(made);
  buffer_.resize(std::size_t{units} * kPageUnit);
  std::memcpy(buffer_.data(), image, image_size);
  if (made.shape_size != 0) std::memcpy(buffer_.data() + image_size, shape, made.shape_size);
  // The room's tail is enciphered too: it would show what the buffer held.
  std::memset(buffer_.data() + made.bytes(), 0, buffer_.size() - made.bytes());
  cipher_.apply(made.stream, 0, buffer_.data(), buffer_.size());
  if (free_.size() <= units) free_.resize(units + 1);
  std::vector<std::uint64_t>& room = free_[units];
  const bool reused = !room.empty();
  made.at = reused ? room.back() : end_;
  const auto length = static_cast<platform::DWORD>(buffer_.size());
  platform::DWORD written = 0;
  if (!seek(made.at) || !platform::WriteFile(handle_, buffer_.data(), length, &written, nullptr) ||
      written != length) {
    failed_ = true;
    return false;
  }
  // The bookkeeping changes only after a full write, so a failed one leaves the room listed and
  // the end where it was.
  if (reused) {
    room.pop_back();
  } else {
    end_ += length;
  }
  slot = made;
  ++images_;
  return true;
}

void SpillFile::get(const SpillSlot& slot, std::uint8_t* out, bool with_shape) {
  const std::uint32_t length = with_shape ? slot.bytes() : slot.image_size;
  platform::DWORD read = 0;
  if (!is_open() || !seek(slot.at) || !platform::ReadFile(handle_, out, length, &read, nullptr) ||
      read != length) {
    raise_corruption(Corruption::kShortRead);  // as a short read of the data file
  }
  // The image comes first in the entry, so its keystream starts at 0 and it can be deciphered
  // without the shape.
  cipher_.apply(slot.stream, 0, out, length);
}

void SpillFile::release(SpillSlot& slot) {
  if (!slot.holds()) return;
  const std::uint32_t units = room_units(slot);
  if (free_.size() <= units) free_.resize(units + 1);
  free_[units].push_back(slot.at);
  slot = SpillSlot{};
  if (--images_ == 0) close();
}

void SpillFile::close() {
  // The file has no name: closing it frees its bytes.
  if (is_open()) platform::CloseHandle(handle_);
  cipher_.forget_key();
  handle_ = kClosed;
  end_ = 0;
  images_ = 0;
  failed_ = false;
  free_.clear();
}

}  // namespace vlr::pagefile

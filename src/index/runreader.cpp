/*
 * Serves one run's bytes through a private buffer over a stream shared with other readers, and
 * turns them into elements. advance() hands the reader itself to the element type, which calls
 * back into read(). A shortfall there leaves its cause in failure_, from which advance() makes its
 * status.
 */
#include "index/runreader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vlr::index {

RunReader::~RunReader() { std::free(buffer_); }

std::uint32_t RunReader::read(void* destination, std::uint32_t n) {
  auto* out = static_cast<std::uint8_t*>(destination);
  std::uint32_t delivered = 0;
  while (delivered < n) {
    std::uint32_t wanted = n - delivered;
    if (position_ < filled_) {
      std::uint32_t piece = std::min(filled_ - position_, wanted);
      std::memcpy(out + delivered, buffer_ + position_, piece);
      position_ += piece;
      // Counts bytes delivered, not fetched, so advance() can test it against end_; at a refill
      // the buffer is used up and the two agree.
      offset_ += piece;
      delivered += piece;
      continue;
    }
    // Other readers move the shared stream between our reads.
    if (!stream_.seek(offset_)) {
      failure_ = SortStatus::kReadError;
      break;
    }
    if (wanted >= buffer_size_) {
      std::uint32_t got = stream_.read(out + delivered, wanted);
      offset_ += got;
      delivered += got;
      if (got < wanted) {
        failure_ = SortStatus::kReadError;
        break;
      }
      continue;
    }
    if (buffer_ == nullptr) {
      buffer_ = static_cast<std::uint8_t*>(std::malloc(buffer_size_));
      if (buffer_ == nullptr) {
        failure_ = SortStatus::kOutOfMemory;
        break;
      }
    }
    // Near the end of the stream a refill may deliver less than a buffer.
    filled_ = stream_.read(buffer_, buffer_size_);
    position_ = 0;
    if (filled_ == 0) {
      failure_ = SortStatus::kReadError;
      break;
    }
  }
  return delivered;
}

SortStatus RunReader::advance(const SortElementType& type) {
  // The previous element must have been taken by now: its address is dropped here without a
  // release.
  current_ = nullptr;
  if (offset_ >= end_) return SortStatus::kOk;
  failure_ = SortStatus::kOk;
  current_ = type.read(*this);
  if (current_ != nullptr) return SortStatus::kOk;
  return failure_ != SortStatus::kOk ? failure_ : SortStatus::kOutOfMemory;
}

}  // namespace vlr::index

#include "index/filestream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vlr::index {
namespace {

// The stream number of a file's keystream: each file has a key of its own.
constexpr std::uint64_t kKeystream = 0;

}  // namespace

// Bytes still buffered are dropped here, so flush() must come first.
FileStream::~FileStream() { std::free(buffer_); }

void FileStream::write_direct(const void* source, std::uint32_t n) {
  if (cipher_ != nullptr) fill_gap();
  if (platform::_lwrite(file_, source, n) != n) write_failed_ = true;
  position_ += n;
  end_ = std::max(end_, position_);
}

// Zeros enciphered where the file would have a hole, so that it reads back
// as zeros.
void FileStream::fill_gap() {
  if (position_ <= end_) return;
  const std::uint64_t target = position_;
  if (platform::_llseek(file_, static_cast<platform::LONG>(end_), 0) != static_cast<platform::LONG>(end_)) {
    write_failed_ = true;
    return;
  }
  std::uint8_t zeros[512];
  for (std::uint64_t at = end_; at < target;) {
    const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(sizeof zeros, target - at));
    std::memset(zeros, 0, length);
    cipher_->apply(kKeystream, at, zeros, length);
    if (platform::_lwrite(file_, zeros, length) != length) write_failed_ = true;
    at += length;
  }
  end_ = target;
}

bool FileStream::allocate_buffer() {
  if (buffer_ == nullptr) buffer_ = static_cast<std::uint8_t*>(std::malloc(kWriteBufferSize));
  return buffer_ != nullptr;
}

// Bytes the caller keeps are enciphered through a copy, a piece at a time.
void FileStream::write_enciphered(const std::uint8_t* source, std::uint32_t n) {
  flush();
  std::uint8_t piece_buffer[512];
  std::uint8_t* piece = allocate_buffer() ? buffer_ : piece_buffer;
  const std::uint32_t room = piece == buffer_ ? kWriteBufferSize : sizeof piece_buffer;
  while (n > 0) {
    const std::uint32_t length = std::min(n, room);
    std::memcpy(piece, source, length);
    cipher_->apply(kKeystream, position_, piece, length);
    write_direct(piece, length);
    source += length;
    n -= length;
  }
}

void FileStream::flush() {
  if (buffered_ == 0) return;
  if (cipher_ != nullptr) cipher_->apply(kKeystream, position_, buffer_, buffered_);
  write_direct(buffer_, buffered_);
  buffered_ = 0;
}

void FileStream::flush_and_release_buffer() {
  flush();
  std::free(buffer_);
  buffer_ = nullptr;
}

void FileStream::write(const void* source, std::uint32_t n) {
  if (n > kWriteBufferSize || !allocate_buffer()) {  // large, or no room to gather
    flush();
    if (cipher_ != nullptr) {
      write_enciphered(static_cast<const std::uint8_t*>(source), n);
    } else {
      write_direct(source, n);
    }
    return;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(source);
  while (n > 0) {
    std::uint32_t piece = std::min(n, kWriteBufferSize - buffered_);
    std::memcpy(buffer_ + buffered_, bytes, piece);
    buffered_ += piece;
    bytes += piece;
    n -= piece;
    if (buffered_ == kWriteBufferSize) flush();
  }
}

std::uint32_t FileStream::read(void* destination, std::uint32_t n) {
  flush_and_release_buffer();
  platform::UINT got = platform::_lread(file_, destination, n);
  if (got == static_cast<platform::UINT>(platform::HFILE_ERROR)) return 0;
  if (cipher_ != nullptr) cipher_->apply(kKeystream, position_, static_cast<std::uint8_t*>(destination), got);
  position_ += got;
  return got;
}

bool FileStream::seek(std::uint32_t offset) {
  flush_and_release_buffer();
  // The offset travels as a signed 32-bit value; one that does not fit, or a
  // seek that lands elsewhere, is a failure.
  if (offset > 0x7FFFFFFFu) return false;
  platform::LONG at =
      platform::_llseek(file_, static_cast<platform::LONG>(offset), 0);
  if (at >= 0) position_ = static_cast<std::uint64_t>(at);
  return at >= 0 && static_cast<std::uint32_t>(at) == offset;
}

void FileStream::close_file() {
  std::free(buffer_);
  buffer_ = nullptr;
  buffered_ = 0;
  if (has_file()) platform::_lclose(file_);
  file_ = platform::HFILE_ERROR;
  cipher_ = nullptr;
  position_ = 0;
  end_ = 0;
}

}  // namespace vlr::index

/*
 * Small writes collect in one buffer and reach the file in call order. Reads and seeks first push
 * out what is pending, so they act on the file as written so far. A failed write sets a flag that
 * stays set.
 */
#include "index/filestream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace build {

// Bytes still buffered are dropped here, so flush() must come first.
FileStream::~FileStream() { std::free(buffer_); }

void FileStream::write_direct(const void* source, std::uint32_t n) {
  if (platform::_lwrite(file_, source, n) != n) write_failed_ = true;
}

void FileStream::flush() {
  if (buffered_ == 0) return;
  write_direct(buffer_, buffered_);
  // Emptied even after a short write: those bytes are not retried.
  buffered_ = 0;
}

void FileStream::flush_and_release_buffer() {
  flush();
  std::free(buffer_);
  buffer_ = nullptr;
}

void FileStream::write(const void* source, std::uint32_t n) {
  // Larger blocks skip the buffer, after a flush that keeps the byte order.
  if (n > kWriteBufferSize) {
    flush();
    write_direct(source, n);
    return;
  }
  if (buffer_ == nullptr) {
    buffer_ = static_cast<std::uint8_t*>(std::malloc(kWriteBufferSize));
    if (buffer_ == nullptr) {  // no room to gather: write straight through
      write_direct(source, n);
      return;
    }
  }
  const auto* bytes = static_cast<const std::uint8_t*>(source);
  while (n > 0) {
    // With 16000 bytes held and 1000 to write, 384 fill the buffer, it is flushed, and 616 follow.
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
  // A read error looks like the end of the file.
  if (got == static_cast<platform::UINT>(platform::HFILE_ERROR)) return 0;
  return got;
}

bool FileStream::seek(std::uint32_t offset) {
  flush_and_release_buffer();
  // The offset travels as a signed 32-bit value; one that does not fit, or a
  // seek that lands elsewhere, is a failure.
  if (offset > 0x7FFFFFFFu) return false;
  platform::LONG at =
      platform::_llseek(file_, static_cast<platform::LONG>(offset), 0);
  return at >= 0 && static_cast<std::uint32_t>(at) == offset;
}

void FileStream::close_file() {
  std::free(buffer_);
  buffer_ = nullptr;
  // A count left over would make a later flush() write from a null buffer.
  buffered_ = 0;
  if (has_file()) platform::_lclose(file_);
  file_ = platform::HFILE_ERROR;
}

}  // namespace build

#include "index/spillstream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/tempfile.h"

namespace vlr::index {

std::unique_ptr<SpillStream> SpillStream::create() {
  // Zeroed, so a gap left by a seek past the content reads back as zeros.
  auto* memory = static_cast<std::uint8_t*>(std::calloc(kMemoryAreaSize, 1));
  if (memory == nullptr) return nullptr;
  std::unique_ptr<SpillStream> stream(new (std::nothrow) SpillStream(memory));
  if (stream == nullptr) std::free(memory);
  return stream;
}

SpillStream::~SpillStream() {
  close_file();  // the file has no name: closing it frees its bytes
  std::free(memory_);
}

std::string SpillStream::file_path() const { return has_file() ? platform::open_file_path(file()) : std::string(); }

bool SpillStream::spill() {
  if (!cipher_.draw_key()) return false;
  platform::HFILE file = platform::create_temporary_file();
  if (file == platform::HFILE_ERROR) return false;
  set_file(file, &cipher_);
  if (!FileStream::seek(0)) return false;
  FileStream::write(memory_, kMemoryAreaSize);
  std::free(memory_);
  memory_ = nullptr;
  return FileStream::seek(position_);
}

void SpillStream::write(const void* source, std::uint32_t n) {
  // After a lost write the sort is void: later bytes are not worth writing.
  if (write_failed() || n == 0) return;
  std::uint64_t end = std::uint64_t{position_} + n;
  if (end > kMaxContentSize) {
    set_write_failed();
    return;
  }
  if (!spilled()) {
    content_size_ = std::max(content_size_, static_cast<std::uint32_t>(end));
    if (content_size_ <= kMemoryAreaSize) {
      std::memcpy(memory_ + position_, source, n);
      position_ = static_cast<std::uint32_t>(end);
      return;
    }
    if (!spill()) {
      set_write_failed();
      return;
    }
  }
  FileStream::write(source, n);
  position_ = static_cast<std::uint32_t>(end);
}

std::uint32_t SpillStream::read(void* destination, std::uint32_t n) {
  std::uint32_t got;
  if (spilled()) {
    if (!has_file()) return 0;
    got = FileStream::read(destination, n);
  } else {
    // Only what was written can be read: never past the content.
    got = position_ < content_size_ ? std::min(n, content_size_ - position_) : 0;
    if (got > 0) std::memcpy(destination, memory_ + position_, got);
  }
  position_ += got;
  return got;
}

bool SpillStream::seek(std::uint32_t offset) {
  if (spilled() && !(has_file() && FileStream::seek(offset))) return false;
  position_ = offset;
  return true;
}

}  // namespace vlr::index

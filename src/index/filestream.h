// A stream over an open file of the _l* family, with writes gathered in a
// 16384-byte buffer so the file sees few, large writes. A short write is
// remembered rather than returned: a sort checks once, when it finishes.
#pragma once

#include <cstdint>

#include "index/sortstream.h"
#include "platform/win32.h"

namespace build {

class FileStream : public SortStream {
 public:
  static constexpr std::uint32_t kWriteBufferSize = 16384;

  FileStream() = default;
  explicit FileStream(platform::HFILE file) : file_(file) {}
  ~FileStream() override;  // frees the buffer; the file is the owner's
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  void write(const void* source, std::uint32_t n) override;
  std::uint32_t read(void* destination, std::uint32_t n) override;
  bool seek(std::uint32_t offset) override;

  // Writes out the buffered bytes; a short write sets the error flag.
  void flush();
  bool write_failed() const { return write_failed_; }

 protected:
  bool has_file() const { return file_ != platform::HFILE_ERROR; }
  void set_file(platform::HFILE file) { file_ = file; }
  void set_write_failed() { write_failed_ = true; }
  // Closes the file, dropping any buffered bytes.
  void close_file();

 private:
  void write_direct(const void* source, std::uint32_t n);
  void flush_and_release_buffer();

  platform::HFILE file_ = platform::HFILE_ERROR;
  bool write_failed_ = false;
  std::uint8_t* buffer_ = nullptr;  // allocated on the first buffered write
  std::uint32_t buffered_ = 0;
};

}  // namespace build

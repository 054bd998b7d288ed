// A stream over an open file of the _l* family, with writes gathered in a
// 16384-byte buffer so the file sees few, large writes. A short write is
// remembered rather than returned: a sort checks once, when it finishes.
//
// Given a cipher, the stream enciphers every byte it writes at its place in
// the file and deciphers what it reads, so that sort runs, which hold key
// values of the table's records, never lie readable in the file. The
// keystream follows the offset: the sorter writes each offset once, so no
// two texts are ever enciphered with the same keystream.
#pragma once

#include <cstdint>

#include "index/sortstream.h"
#include "platform/scratchcipher.h"
#include "platform/win32.h"

namespace vlr::index {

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
  platform::HFILE file() const { return file_; }
  // The file at position 0, its bytes enciphered with cipher (nullptr:
  // none), which must outlive the stream's use of the file.
  void set_file(platform::HFILE file, const platform::ScratchCipher* cipher = nullptr) {
    file_ = file;
    cipher_ = cipher;
    position_ = 0;
    end_ = 0;
  }
  void set_write_failed() { write_failed_ = true; }
  // Closes the file, dropping any buffered bytes.
  void close_file();

 private:
  void write_direct(const void* source, std::uint32_t n);
  void write_enciphered(const std::uint8_t* source, std::uint32_t n);
  void fill_gap();
  void flush_and_release_buffer();
  bool allocate_buffer();

  platform::HFILE file_ = platform::HFILE_ERROR;
  const platform::ScratchCipher* cipher_ = nullptr;
  // The file's position: where the next write or read of the file lands.
  std::uint64_t position_ = 0;
  // The end of what was written to the file: a write beyond it first fills
  // the gap, which would otherwise read back as zeros deciphered.
  std::uint64_t end_ = 0;
  bool write_failed_ = false;
  std::uint8_t* buffer_ = nullptr;  // allocated on the first buffered write
  std::uint32_t buffered_ = 0;
};

}  // namespace vlr::index

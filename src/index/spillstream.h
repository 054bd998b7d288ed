// The sorter's stream of runs: it lives in a 16384-byte memory area and moves
// to a temporary file only when its content grows past that, so a small sort
// never touches the disk. The file has no name (platform/tempfile.h) and
// goes with the stream; what it holds is enciphered under a random key of
// its own that only the stream knows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "index/filestream.h"

namespace vlr::index {

class SpillStream final : public FileStream {
 public:
  static constexpr std::uint32_t kMemoryAreaSize = 16384;
  // Offsets reach the file as signed 32-bit values, so the stream ends here.
  static constexpr std::uint64_t kMaxContentSize = 0x7FFFFFFF;

  // A new empty stream, or nullptr when its memory area cannot be allocated.
  static std::unique_ptr<SpillStream> create();
  ~SpillStream() override;

  void write(const void* source, std::uint32_t n) override;
  std::uint32_t read(void* destination, std::uint32_t n) override;
  bool seek(std::uint32_t offset) override;

  bool spilled() const { return memory_ == nullptr; }
  // A path that opens the temporary file's bytes while the stream holds it;
  // empty until the stream spills. For checks of what reaches the disk.
  std::string file_path() const;

 private:
  explicit SpillStream(std::uint8_t* memory) : memory_(memory) {}
  bool spill();

  platform::ScratchCipher cipher_;
  std::uint32_t position_ = 0;
  std::uint32_t content_size_ = 0;  // the highest position written in memory
  std::uint8_t* memory_;            // nullptr once spilled
};

}  // namespace vlr::index

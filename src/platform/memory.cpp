// Global memory blocks. Every block, fixed or movable, is one allocation: a
// header followed by the contents, and the HGLOBAL is the contents' address.
// A movable block therefore never moves while it exists, except through
// GlobalReAlloc, whose answer callers must use from then on, as on Windows.
//
// The live blocks are kept in a set, and a handle is looked up there before
// anything is read through it: a handle that came from outside (a number in
// a text, a freed block) is refused without touching the memory it names.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "platform/errors.h"
#include "platform/globalblocks.h"
#include "platform/win32.h"

namespace platform {

namespace {

constexpr std::uint32_t kLiveBlock = 0x474D454Du;
constexpr std::uint32_t kFreedBlock = 0x66726565u;
// Only asks to change the block's flags, not its size.
constexpr UINT GMEM_MODIFY = 0x0080;

struct alignas(alignof(std::max_align_t)) BlockHeader {
  std::uint32_t marker;
  std::uint32_t lock_count;
  std::size_t size;
};

// The contents' addresses of every block allocated and not yet freed.
class LiveBlocks {
 public:
  void add(HGLOBAL block) {
    std::lock_guard<std::mutex> guard(mutex_);
    blocks_.insert(block);
  }
  void remove(HGLOBAL block) {
    std::lock_guard<std::mutex> guard(mutex_);
    blocks_.erase(block);
  }
  bool contains(HGLOBAL block) {
    std::lock_guard<std::mutex> guard(mutex_);
    return blocks_.count(block) != 0;
  }

 private:
  std::mutex mutex_;
  std::unordered_set<HGLOBAL> blocks_;
};

LiveBlocks& live_blocks() {
  static LiveBlocks* blocks = new LiveBlocks();  // outlives every static that frees a block
  return *blocks;
}

BlockHeader* header_of(HGLOBAL block) {
  if (block == nullptr || !live_blocks().contains(block)) return nullptr;
  auto* header = reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(block) -
                                                sizeof(BlockHeader));
  return header->marker == kLiveBlock ? header : nullptr;
}

HGLOBAL contents_of(BlockHeader* header) {
  return reinterpret_cast<unsigned char*>(header) + sizeof(BlockHeader);
}

BlockHeader* find_block(HGLOBAL block) {
  BlockHeader* header = header_of(block);
  if (header == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return header;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes) {
  if (bytes > SIZE_MAX - sizeof(BlockHeader)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* raw = (flags & GMEM_ZEROINIT) ? std::calloc(1, sizeof(BlockHeader) + bytes)
                                      : std::malloc(sizeof(BlockHeader) + bytes);
  if (raw == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* header = new (raw) BlockHeader{kLiveBlock, 0, bytes};
  live_blocks().add(contents_of(header));
  return contents_of(header);
}

HGLOBAL GlobalReAlloc(HGLOBAL block, std::size_t bytes, UINT flags) {
  BlockHeader* header = find_block(block);
  if (header == nullptr) return nullptr;
  if (flags & GMEM_MODIFY) return block;
  if (bytes > SIZE_MAX - sizeof(BlockHeader)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::size_t old_size = header->size;
  // Out of the set before realloc may free it: nothing looks through the
  // old address once it can be gone.
  live_blocks().remove(block);
  void* raw = std::realloc(header, sizeof(BlockHeader) + bytes);
  if (raw == nullptr) {
    live_blocks().add(block);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;  // the old block is still valid
  }
  header = static_cast<BlockHeader*>(raw);
  live_blocks().add(contents_of(header));
  header->size = bytes;
  if ((flags & GMEM_ZEROINIT) && bytes > old_size) {
    std::memset(static_cast<unsigned char*>(contents_of(header)) + old_size, 0,
                bytes - old_size);
  }
  return contents_of(header);
}

void* GlobalLock(HGLOBAL block) {
  BlockHeader* header = find_block(block);
  if (header == nullptr) return nullptr;
  ++header->lock_count;
  return block;
}

// TRUE while the block stays locked; FALSE with error 0 when this unlock
// was the last, and FALSE with ERROR_NOT_LOCKED when it was not locked.
BOOL GlobalUnlock(HGLOBAL block) {
  BlockHeader* header = find_block(block);
  if (header == nullptr) return FALSE;
  if (header->lock_count == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (--header->lock_count > 0) return TRUE;
  SetLastError(ERROR_SUCCESS);
  return FALSE;
}

std::size_t GlobalSize(HGLOBAL block) {
  BlockHeader* header = find_block(block);
  return header == nullptr ? 0 : header->size;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  if (block == nullptr) return nullptr;
  BlockHeader* header = find_block(block);
  if (header == nullptr) return block;
  live_blocks().remove(block);
  header->marker = kFreedBlock;
  std::free(header);
  return nullptr;
}

HGLOBAL live_global_block(std::uintptr_t number) {
  auto* block = reinterpret_cast<HGLOBAL>(number);
  if (block == nullptr || header_of(block) == nullptr) return nullptr;
  return block;
}

}  // namespace platform

/*
 * Keeps open files in one process-wide vector where slot n answers to handle (n + 1) * 4 and a
 * null entry marks a free slot. Adding, finding and removing each hold table_mutex throughout.
 * Callers share ownership of an entry, so removal frees the number at once while the descriptor
 * closes with the last holder.
 */
#include "platform/handle_table.h"

#include <unistd.h>

#include "platform/errors.h"

namespace platform {

namespace {

// Handles are multiples of 4 starting at 4, as on Windows: 0 never names a
// file, so callers may keep 0 for "no file".
constexpr HANDLE kHandleStep = 4;
constexpr std::size_t kMaxHandles = 1 << 20;

std::mutex table_mutex;
std::vector<std::shared_ptr<OpenFile>>& table() {
  static auto* entries = new std::vector<std::shared_ptr<OpenFile>>();
  return *entries;
}

// The caller must hold table_mutex. Handle 12 gives slot 12 / 4 - 1 = 2, while 0, negatives and 6
// are refused.
bool slot_of(HANDLE handle, std::size_t& slot) {
  if (handle <= 0 || handle % kHandleStep != 0) return false;
  slot = static_cast<std::size_t>(handle / kHandleStep - 1);
  return slot < table().size() && table()[slot] != nullptr;
}

}  // namespace

OpenFile::~OpenFile() {
  if (fd >= 0) ::close(fd);
}

// Takes the lowest free slot, so a closed handle's number can soon name another file.
HANDLE add_open_file(std::shared_ptr<OpenFile> file) {
  std::lock_guard<std::mutex> guard(table_mutex);
  auto& entries = table();
  std::size_t slot = 0;
  while (slot < entries.size() && entries[slot] != nullptr) ++slot;
  if (slot == entries.size()) {
    if (entries.size() >= kMaxHandles) {
      SetLastError(ERROR_TOO_MANY_OPEN_FILES);
      return INVALID_HANDLE_VALUE;
    }
    entries.push_back(nullptr);
  }
  entries[slot] = std::move(file);
  return static_cast<HANDLE>(slot + 1) * kHandleStep;
}

std::shared_ptr<OpenFile> find_open_file(HANDLE handle) {
  std::lock_guard<std::mutex> guard(table_mutex);
  std::size_t slot;
  if (!slot_of(handle, slot)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return table()[slot];
}

bool remove_open_file(HANDLE handle) {
  // Locals are destroyed in reverse order, so this must stay declared before guard.
  std::shared_ptr<OpenFile> removed;  // closed after the table is unlocked
  std::lock_guard<std::mutex> guard(table_mutex);
  std::size_t slot;
  if (!slot_of(handle, slot)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  removed = std::move(table()[slot]);
  return true;
}

}  // namespace platform

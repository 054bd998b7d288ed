#include "pagefile/osfile.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "pagefile/corruption.h"
#include "platform/errors.h"
#include "platform/win32.h"

namespace vlr::pagefile {
namespace {

using platform::DWORD;
using platform::HANDLE;
using platform::LONG;
using platform::OsError;

// Every lock gets this many tries, even one that is not to wait.
constexpr int kLockTries = 3;
// Between further tries of a waiting lock, so a waiter does not spin.
constexpr auto kLockRetryPause = std::chrono::milliseconds(1);

// Starting from the clock spreads processes over the slots, so they seldom compete for the same
// one.
std::uint32_t initial_reader_slot() {
  auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ticks) % kReaderSlotCount);
}

DWORD share_mode_of(unsigned flags) {
  switch (flags & kOpenShareMask) {
    case kOpenShared: return platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE;
    case kOpenDenyWrite: return platform::FILE_SHARE_READ;
    default: return 0;
  }
}

// The host's own open service takes the same flags and sharing; on this
// platform both roads lead to the one create call.
HANDLE open_handle(const char* name, unsigned flags) {
  DWORD access = (flags & kOpenAccessMask) != 0
                     ? platform::GENERIC_READ | platform::GENERIC_WRITE
                     : platform::GENERIC_READ;
  DWORD disposition = (flags & kOpenCreate) != 0 ? platform::CREATE_ALWAYS : platform::OPEN_ALWAYS;
  DWORD hints = platform::FILE_FLAG_RANDOM_ACCESS;
  if ((flags & kOpenOwnFileOnly) != 0) hints |= platform::FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = platform::CreateFileA(name, access, share_mode_of(flags), nullptr, disposition,
                                        hints, 0);
  if (handle != platform::INVALID_HANDLE_VALUE && (flags & kOpenOwnFileOnly) != 0 &&
      !platform::IsOwnRegularFile(handle)) {
    platform::CloseHandle(handle);
    platform::SetLastError(platform::ERROR_ACCESS_DENIED);
    return platform::INVALID_HANDLE_VALUE;
  }
  return handle;
}

// Only a lock that someone else holds is worth waiting for; any other
// failure would never clear.
bool held_by_another(OsError error) {
  return error == OsError(platform::ERROR_LOCK_VIOLATION) ||
         error == OsError(platform::ERROR_SHARING_VIOLATION);
}

// A failed call that left no error of its own still failed: a short write,
// or a seek that reached another offset.
OsError failure_or_access_denied() {
  const OsError error = OsError::last();
  return error.failed() ? error : OsError(platform::ERROR_ACCESS_DENIED);
}

// The system call is written as the argument, so it has run before its error is fetched.
OsError last_error_unless(bool succeeded) { return succeeded ? OsError() : OsError::last(); }

// The cipher loops step by whole blocks and would run past the buffer on a partial one.
void check_block_multiple(std::uint32_t length, Corruption corruption) {
  if (length % kIoBlock != 0) raise_corruption(corruption);
}

}  // namespace

OsFile::OsFile() : reader_slot_(initial_reader_slot()) {}

OsFile::~OsFile() { close(); }

// Whatever was open is closed first, so after a failure the object is closed, not back on its
// former file.
OsError OsFile::open(const char* name, unsigned flags, const char* owner_password) {
  close();
  HANDLE handle = open_handle(name, flags);
  if (handle == platform::INVALID_HANDLE_VALUE) return OsError::last();
  handle_ = handle;
  std::size_t length = std::strlen(name);
  // An own copy, because remove needs the name later, when the caller's string may be gone.
  name_ = new char[length + 1];
  std::memcpy(name_, name, length + 1);
  if (owner_password != nullptr && owner_password[0] != '\0') {
    key_ = make_cipher_key(owner_password);
    has_key_ = true;
  }
  return OsError();
}

// No password, null or empty, matches only a file opened without one.
bool OsFile::keyed_by(const char* owner_password) const {
  if (owner_password == nullptr || owner_password[0] == '\0') return !has_key_;
  if (!has_key_) return false;
  CipherKey given = make_cipher_key(owner_password);
  // Collects the differing bits of all 16 words; the result is zero only if every word agrees.
  std::uint32_t difference = 0;
  for (unsigned i = 0; i < 16; ++i) difference |= given.words[i] ^ key_.words[i];
  wipe_cipher_key(given);
  return difference == 0;
}

bool OsFile::seek(std::uint64_t offset) {
  // The call takes the offset in two halves: 0x100000200 goes in as high 1 and low 0x200.
  LONG high = static_cast<LONG>(offset >> 32);
  // 0xFFFFFFFF is the failure value but also a valid low half, so only an error code set by this
  // call tells them apart.
  platform::SetLastError(0);
  DWORD low = platform::SetFilePointer(handle_, static_cast<LONG>(static_cast<std::uint32_t>(offset)),
                                       &high, platform::FILE_BEGIN);
  if (low == platform::INVALID_SET_FILE_POINTER && platform::GetLastError() != 0) return false;
  std::uint64_t reached = static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32 | low;
  return reached == offset;
}

void OsFile::encipher(void* buffer, std::uint32_t length) const {
  if (!has_key_) return;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  for (std::uint32_t at = 0; at < length; at += kIoBlock) encipher_block(bytes + at, key_);
}

void OsFile::decipher(void* buffer, std::uint32_t length) const {
  if (!has_key_) return;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  for (std::uint32_t at = 0; at < length; at += kIoBlock) decipher_block(bytes + at, key_);
}

std::uint32_t OsFile::read(std::uint64_t offset, void* buffer, std::uint32_t length) {
  check_block_multiple(length, Corruption::kReadNotBlockMultiple);
  if (!is_open()) return 0;
  if (!seek(offset)) raise_corruption(Corruption::kSeekFailed);
  DWORD got = 0;
  if (!platform::ReadFile(handle_, buffer, length, &got, nullptr)) {
    raise_corruption(Corruption::kReadFailed);
  }
  decipher(buffer, got - got % kIoBlock);
  return got;
}

// A closed file reads 0 bytes and so raises the corruption too, unless length is 0.
void OsFile::read_exact(std::uint64_t offset, void* buffer, std::uint32_t length) {
  if (read(offset, buffer, length) != length) raise_corruption(Corruption::kShortRead);
}

void OsFile::write(std::uint64_t offset, void* buffer, std::uint32_t length) {
  check_block_multiple(length, Corruption::kWriteNotBlockMultiple);
  // The first error stays until it is cleared, and no later write reaches the file meanwhile.
  if (!is_open() || write_error_.failed()) return;
  if (!seek(offset)) {
    write_error_ = failure_or_access_denied();
    return;
  }
  // Works in the caller's own buffer, which therefore cannot be const. It is deciphered again
  // below even when the write fails, so the caller gets plain bytes back.
  encipher(buffer, length);
  DWORD written = 0;
  if (!platform::WriteFile(handle_, buffer, length, &written, nullptr)) {
    write_error_ = failure_or_access_denied();
  } else if (written != length) {
    // The call itself succeeded and left no error code, so one is supplied for the short write.
    write_error_ = OsError(platform::ERROR_ACCESS_DENIED);
  }
  decipher(buffer, length);
}

// Tries one range until it is locked or there is no point in going on. The first two failures are
// retried at once, whatever their cause. From the third on, a caller that does not wait gets the
// error, and a waiting one goes on, with a pause, only while another holder is the cause.
OsError OsFile::try_lock(std::uint32_t offset, std::uint32_t length, bool wait,
                         bool moves_slot) {
  for (int attempt = 1;; ++attempt) {
    // Recomputed on each try because the slot may have moved; the offset passed in is ignored in
    // this case.
    if (moves_slot) offset = kLockAreaBase + reader_slot_;
    if (platform::LockFile(handle_, offset, 0, length, 0)) return OsError();
    const OsError error = OsError::last();
    if (attempt >= kLockTries && (!wait || !held_by_another(error))) return error;
    // Wraps from the last slot to the first. The slot that is finally locked stays in
    // reader_slot_, where unlock finds it.
    if (moves_slot) reader_slot_ = (reader_slot_ + 1) % kReaderSlotCount;
    if (attempt >= kLockTries) std::this_thread::sleep_for(kLockRetryPause);
  }
}

// A number of 1 or more names its own lock and accepts no mode but kLockWriter; with 0 the mode
// picks the range.
OsError OsFile::lock(std::uint32_t number, int mode, bool wait) {
  if (number >= 1 && mode != kLockWriter) raise_corruption(Corruption::kLockNamesNumberAndMode);
  if (!is_open()) return OsError();
  if (number >= 1) return try_lock(kNumberedLockBase + number, 1, wait, false);
  switch (mode) {
    case kLockReaderSlot: return try_lock(0, 1, wait, true);
    // One lock over the whole slot range fails while any reader holds a slot, and once held it
    // keeps new readers out.
    case kLockAllReaderSlots: return try_lock(kLockAreaBase, kReaderSlotCount, wait, false);
    default: return try_lock(kWriterLockOffset, 1, wait, false);
  }
}

// Must compute the same ranges as lock. A reader slot is found through reader_slot_, so it has to
// be released before another is sought.
OsError OsFile::unlock(std::uint32_t number, int mode) {
  if (number >= 1 && mode != kLockWriter) raise_corruption(Corruption::kUnlockNamesNumberAndMode);
  if (!is_open()) return OsError();
  std::uint32_t offset = kWriterLockOffset;
  std::uint32_t length = 1;
  if (number >= 1) {
    offset = kNumberedLockBase + number;
  } else if (mode == kLockReaderSlot) {
    offset = kLockAreaBase + reader_slot_;
  } else if (mode == kLockAllReaderSlots) {
    offset = kLockAreaBase;
    length = kReaderSlotCount;
  }
  return last_error_unless(platform::UnlockFile(handle_, offset, 0, length, 0));
}

bool OsFile::writer_lock_held_elsewhere() {
  if (!is_open()) return false;
  return platform::LockHeldElsewhere(handle_, kWriterLockOffset, 0, 1, 0) != 0;
}

bool OsFile::write_denied_elsewhere() {
  if (!is_open()) return false;
  return platform::WriteDeniedElsewhere(handle_) != 0;
}

OsError OsFile::flush() {
  if (!is_open()) return OsError();
  return last_error_unless(platform::FlushFileBuffers(handle_));
}

OsError OsFile::truncate(std::uint64_t size) {
  if (!is_open()) return OsError();
  // SetEndOfFile acts at the current position, so the seek decides the new length; a size beyond
  // the end makes the file longer.
  if (!seek(size)) return failure_or_access_denied();
  return last_error_unless(platform::SetEndOfFile(handle_));
}

std::uint64_t OsFile::length() {
  if (!is_open()) return 0;
  LONG high = 0;
  // Moving by 0 from the current position changes nothing and answers where the pointer stands.
  DWORD low = platform::SetFilePointer(handle_, 0, &high, platform::FILE_CURRENT);
  std::uint64_t position = static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32 | low;
  high = 0;
  low = platform::SetFilePointer(handle_, 0, &high, platform::FILE_END);
  std::uint64_t end = static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32 | low;
  // Every read and write seeks first, so a position not restored harms none.
  static_cast<void>(seek(position));
  return end;
}

OsError OsFile::remove() {
  if (name_ == nullptr) return OsError();
  std::size_t length = std::strlen(name_);
  // close frees name_, yet the deletion has to come after it: the handle is opened without delete
  // sharing, so Windows would refuse to delete the file while it is open.
  char* name = new char[length + 1];
  std::memcpy(name, name_, length + 1);
  close();
  const OsError result = last_error_unless(platform::DeleteFileA(name));
  delete[] name;
  return result;
}

// Leaves every member in its closed state, so a second call, such as the destructor's after
// remove, finds nothing to do.
void OsFile::close() {
  if (is_open()) platform::CloseHandle(handle_);
  handle_ = kClosed;
  delete[] name_;
  name_ = nullptr;
  wipe_cipher_key(key_);
  has_key_ = false;
}

}  // namespace vlr::pagefile

// OsFile: the one place where the driver holds an operating-system file
// handle. It opens with the sharing the host asked for, reads and writes
// whole 64-byte blocks at absolute offsets (enciphering them when the file has
// an owner password), takes the byte-range locks of the sharing protocol,
// flushes, truncates, deletes and closes.
//
// Failed seeks and reads, and requests of a wrong shape, are data corruption
// (raise_corruption). Failed opens, writes and locks answer the operating
// system's error (platform::OsError).
#pragma once

#include <cstdint>

#include "pagefile/cipher.h"
#include "platform/oserror.h"

namespace vlr::pagefile {

// Open flags: the host's access code plus two bits of the driver's own.
constexpr unsigned kOpenAccessMask = 0x03;   // 0 read only, else read and write
constexpr unsigned kOpenShareMask = 0x30;    // 0x00 shared, 0x20 deny write, 0x10/0x30 deny all
constexpr unsigned kOpenShared = 0x00;
constexpr unsigned kOpenDenyWrite = 0x20;
constexpr unsigned kOpenDirect = 0x100;      // through the operating system directly
constexpr unsigned kOpenCreate = 0x200;      // replace or create the file
// Only a regular file of the user's own (or the administrator's), and never
// through a symbolic link: for a file whose name others may choose the
// target of, such as a transaction control file in a shared folder.
constexpr unsigned kOpenOwnFileOnly = 0x400;

// Lock modes, used when no numbered lock is named.
constexpr int kLockWriter = 0;
constexpr int kLockReaderSlot = 1;
constexpr int kLockAllReaderSlots = 2;

// The lock area lies beyond any real data.
constexpr std::uint32_t kLockAreaBase = 0x80000000u;
constexpr std::uint32_t kReaderSlotCount = 1023;
constexpr std::uint32_t kWriterLockOffset = kLockAreaBase + kReaderSlotCount;
constexpr std::uint32_t kNumberedLockBase = kLockAreaBase + 1024;  // + n, n >= 1

// Reads and writes move whole blocks of this many bytes.
constexpr std::uint32_t kIoBlock = 64;

class OsFile {
 public:
  OsFile();
  ~OsFile();
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;

  // Opens name with the open flags above; a non-empty owner_password
  // enciphers every block. Answers the operating system's error, if any.
  // The password itself is not kept.
  [[nodiscard]] platform::OsError open(const char* name, unsigned flags,
                                       const char* owner_password);
  bool is_open() const { return handle_ != kClosed; }
  // Whether owner_password (nullptr or empty: none) is the one the file was
  // opened with, so that a second user of an open file must know it too.
  [[nodiscard]] bool keyed_by(const char* owner_password) const;

  // Reads length bytes (a multiple of 64) at offset and answers how many
  // arrived, deciphered in place as far as whole blocks arrived.
  // A closed file reads 0 bytes.
  [[nodiscard]] std::uint32_t read(std::uint64_t offset, void* buffer, std::uint32_t length);
  // As read; fewer bytes than asked is corruption 2172.
  void read_exact(std::uint64_t offset, void* buffer, std::uint32_t length);

  // Writes length bytes (a multiple of 64) at offset. The buffer is
  // enciphered in place for the write and restored before returning. Skipped
  // while the file is closed or a write error is pending.
  void write(std::uint64_t offset, void* buffer, std::uint32_t length);
  // The first failed write's error (a short write counts as access denied).
  platform::OsError write_error() const { return write_error_; }
  void clear_write_error() { write_error_ = platform::OsError(); }

  // number >= 1 names numbered lock number; otherwise mode is one of the
  // kLock* modes. Naming both is corruption 2328 (lock) or 2352 (unlock).
  // A lock is tried three times, or, when wait is set, for as long as
  // another holder keeps it (any other failure ends the wait). A reader slot
  // that cannot be taken moves to the next slot before each retry. Answers
  // the operating system's error, if any; a closed file always succeeds.
  [[nodiscard]] platform::OsError lock(std::uint32_t number, int mode, bool wait);
  // Unlocking a range this process does not hold is harmless, so releases
  // may leave the answer unread.
  platform::OsError unlock(std::uint32_t number, int mode);
  // Whether another handle, in this process or another, holds the writer
  // lock; asking takes nothing. A closed file answers false, a query that
  // fails true.
  [[nodiscard]] bool writer_lock_held_elsewhere();
  // Whether another handle, in this process or another, opened the file
  // denying others writing. A closed file answers false, a query that
  // fails true.
  [[nodiscard]] bool write_denied_elsewhere();

  [[nodiscard]] platform::OsError flush();
  [[nodiscard]] platform::OsError truncate(std::uint64_t size);  // the file ends at size
  std::uint64_t length();                                        // 0 for a closed file
  [[nodiscard]] platform::OsError remove();  // close, then delete the file by name
  void close();                              // also forgets the name and the key

  const char* name() const { return name_; }
  std::uint32_t reader_slot() const { return reader_slot_; }
  bool enciphered() const { return has_key_; }

 private:
  static constexpr std::intptr_t kClosed = -1;

  [[nodiscard]] bool seek(std::uint64_t offset);
  platform::OsError try_lock(std::uint32_t offset, std::uint32_t length, bool wait,
                             bool moves_slot);
  void encipher(void* buffer, std::uint32_t length) const;
  void decipher(void* buffer, std::uint32_t length) const;

  platform::OsError write_error_;
  char* name_ = nullptr;
  std::uint32_t reader_slot_ = 0;
  std::intptr_t handle_ = kClosed;
  bool has_key_ = false;
  CipherKey key_{};
};

}  // namespace vlr::pagefile

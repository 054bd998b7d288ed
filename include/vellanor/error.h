// How the library reports failure. One rule: a call that cannot do what it
// was asked throws. What the driver or the file refused is a vlr::Error,
// carrying the driver's error number, its meaning and the file and table
// concerned; a mistake in the call itself (a field the table does not have,
// a value of the wrong kind, a schema that does not hold together) is a
// std::invalid_argument or one of the other std::logic_error kinds. Finding
// nothing is not a failure: a lookup answers an empty std::optional.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "vellanor/export.h"

namespace vlr {
inline namespace v1 VLR_PUBLIC {

// Error numbers that programs commonly test for.
namespace errc {
constexpr int kNotFound = 2;  // no such table, or no such data file
constexpr int kTableNotFound = kNotFound;
constexpr int kAccessDenied = 5;
constexpr int kTableLocked = 32;
constexpr int kNoRecord = 33;
constexpr int kRecordNotFound = 35;
constexpr int kNotADataFile = 36;  // also an enciphered file opened with a wrong owner password
constexpr int kDuplicateKey = 40;
constexpr int kRecordHeld = 43;
constexpr int kMismatch = 47;
constexpr int kRecordChanged = 89;
constexpr int kCorruption = 90;
constexpr int kBuildStopped = 93;
}  // namespace errc

class Error : public std::runtime_error {
 public:
  Error(int number, std::string meaning, std::string file, std::string table, int corruption = 0);
  // The same error with what more is known of it, which its message ends
  // with: "duplicate key (40): table ITEMS in orders.VLR; key BY_SKU holds
  // "A-100" already", "access denied (5): orders.VLR; another process holds
  // the file".
  Error(const Error& error, std::string detail);

  // The driver's error number ("record held by another process" is 43).
  int number() const noexcept { return number_; }
  const std::string& meaning() const noexcept { return meaning_; }
  // The data file and the table the failing call was about; either may be
  // empty when the call concerned no such thing.
  const std::string& file() const noexcept { return file_; }
  const std::string& table() const noexcept { return table_; }
  // For a data corruption (number 90), the corruption's own number; else 0.
  int corruption() const noexcept { return corruption_; }
  // What more is known, or empty.
  const std::string& detail() const noexcept { return detail_; }

 private:
  int number_;
  std::string meaning_;
  std::string file_;
  std::string table_;
  int corruption_;
  std::string detail_;
};

// A key build that failed, or that the program stopped (error 93): the key
// it ended on and, when a key without duplicates refused records because
// others hold their values (error 40), the lowest record number refused.
// Every other entry of that key is built, and the key stays marked from
// where the build ended, so that the next build goes on from there.
class BuildError : public Error {
 public:
  BuildError(const Error& error, std::string key, std::uint32_t first_refused);

  const std::string& key() const noexcept { return key_; }
  // With error 40, the lowest record number refused; else 0.
  std::uint32_t first_refused() const noexcept { return first_refused_; }
  // "duplicate key (40): table PEOPLE in /data/people.VLR; key BY_ID, first
  // refused record 13"
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string key_;
  std::uint32_t first_refused_;
  std::string what_;
};

}  // namespace v1
}  // namespace vlr

/*
 * Makes the library's exceptions, each with its whole text put together at construction. A plain
 * error gets its text from message, while an error with a detail and a build error start from a
 * finished one and add to its end. The asserts break the build when a public number and the host's
 * part.
 */
#include "vellanor/error.h"

#include "host/hosterror.h"

namespace vlr {
inline namespace v1 {
namespace {

// The public numbers are the host's own; the installed header cannot include
// the host's list, so it is held to it here.
using host::HostError;
using host::to_int;
static_assert(errc::kNotFound == to_int(HostError::kTableNotFound));
static_assert(errc::kAccessDenied == to_int(HostError::kAccessDenied));
static_assert(errc::kTableLocked == to_int(HostError::kTableLocked));
static_assert(errc::kNoRecord == to_int(HostError::kNoRecord));
static_assert(errc::kRecordNotFound == to_int(HostError::kRecordNotFound));
static_assert(errc::kNotADataFile == to_int(HostError::kNotADataFile));
static_assert(errc::kDuplicateKey == to_int(HostError::kDuplicateKey));
static_assert(errc::kRecordHeld == to_int(HostError::kRecordHeld));
static_assert(errc::kMismatch == to_int(HostError::kMismatch));
static_assert(errc::kRecordChanged == to_int(HostError::kRecordChanged));
static_assert(errc::kCorruption == to_int(HostError::kFileError));

// Number 5, meaning "denied", table T and file a.VLR give "denied (5): table T in a.VLR"; without
// a table it is "denied (5): a.VLR".
std::string message(int number, const std::string& meaning, const std::string& file, const std::string& table,
                    int corruption) {
  std::string text = meaning + " (" + std::to_string(number) + ")";
  if (corruption != 0) text += ", corruption " + std::to_string(corruption);
  if (!table.empty()) text += ": table " + table;
  if (!file.empty()) text += (table.empty() ? ": " : " in ") + file;
  return text;
}

}  // namespace

// The base is built before the members, so message reads the strings before they are moved from.
Error::Error(int number, std::string meaning, std::string file, std::string table, int corruption)
    : std::runtime_error(message(number, meaning, file, table, corruption)),
      number_(number),
      meaning_(std::move(meaning)),
      file_(std::move(file)),
      table_(std::move(table)),
      corruption_(corruption) {}

// A detail the given error already had stays in the text, but detail_ holds only the new one.
Error::Error(const Error& error, std::string detail)
    : std::runtime_error(std::string(error.what()) + (detail.empty() ? "" : "; " + detail)),
      number_(error.number_),
      meaning_(error.meaning_),
      file_(error.file_),
      table_(error.table_),
      corruption_(error.corruption_),
      detail_(std::move(detail)) {}

// A runtime_error's text cannot be added to, so the longer one is kept in what_. A first_refused
// of 0 means there is no record to name.
BuildError::BuildError(const Error& error, std::string key, std::uint32_t first_refused)
    : Error(error), key_(std::move(key)), first_refused_(first_refused) {
  what_ = std::string(Error::what()) + "; key " + key_;
  if (first_refused_ != 0) what_ += ", first refused record " + std::to_string(first_refused_);
}

}  // namespace v1
}  // namespace vlr

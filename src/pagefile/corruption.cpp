/*
 * Carries a corruption number from the failed check to whoever runs the operation. The number is
 * noted in the innermost watch's sink, then goes to the reporter installed on the same thread,
 * which throws; with none installed it ends in a host runtime error.
 */
#include "pagefile/corruption.h"

#include <cstring>

#include "host/errorstate.h"

namespace vlr::pagefile {
namespace {

constexpr int kCorruptionMessage = 4101;
constexpr std::size_t kMessageLimit = 219;
constexpr const char* kFallbackMessage = "Possible data corruption in file";
constexpr const char* kEmptyMessageText = "Vellanor File Driver Error";

// Not owned: a reporter must outlive its installation.
thread_local CorruptionReporter* installed = nullptr;

}  // namespace

CorruptionReporter* install_corruption_reporter(CorruptionReporter* reporter) {
  CorruptionReporter* previous = installed;
  installed = reporter;
  return previous;
}

CorruptionReporter* installed_corruption_reporter() { return installed; }

std::string file_corruption_message() {
  const char* text = Hst$IsfGetMsg(kCorruptionMessage);
  if (text == nullptr) return kFallbackMessage;
  // The limit also bounds the read, so a 300-character message yields its first 219.
  return std::string(text, strnlen(text, kMessageLimit));
}

void FileErrorReporter::set_current_name(const char* name) {
  // Every call names its table, mostly the one named last: comparing is
  // cheaper than copying.
  if (name != nullptr && named_ && std::strcmp(name_.c_str(), name) == 0) return;
  // Kept apart from the text, so that an empty name still counts as named.
  named_ = name != nullptr;
  name_ = named_ ? name : "";
}

std::string FileErrorReporter::message() const {
  return named_ ? file_corruption_message() : std::string();
}

void FileErrorReporter::report(int number) {
  const std::string text = message();
  // Set before the throw, which ends this function. An empty host message gets the substitute text
  // too.
  Hst$setfileerror(std::to_string(number).c_str(), text.empty() ? kEmptyMessageText : text.c_str());
  throw DataCorruption(number);
}

void UnwindingReporter::report(int number) { throw DataCorruption(number); }

FileErrorReporter& thread_file_error_reporter() {
  static thread_local FileErrorReporter reporter;
  return reporter;
}

void raise_corruption(int number) {
  // Noted first, because the reporter's throw would skip it.
  if (CorruptionWatch* watch = CorruptionWatch::current()) watch->note(number);
  if (installed != nullptr) installed->report(number);
  // No reporter, or one that returned: nobody waits for an unwinding.
  const std::string text =
      thread_file_error_reporter().message() + " (" + std::to_string(number) + ")";
  // While no table is named the message is empty, so 2183 gives " (2183)".
  Hst$rterr(text.c_str());
}

void raise_corruption(Corruption number) { raise_corruption(to_int(number)); }

}  // namespace vlr::pagefile

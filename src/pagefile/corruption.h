// Data corruption: a failed check in the page file or the record tree. It
// cannot be repaired where it is found, so it is reported with the number of
// the check (pagefile/corruption_numbers.h) and unwinds, as a DataCorruption
// exception, to whoever runs the operation: the entry's trap, or a tool.
//
// Whoever runs operations on a thread installs a CorruptionReporter there;
// reporters are per thread, as the entry's trap is, so nothing here is
// shared between threads. Before any reporter is installed a corruption
// becomes a host runtime error.
#pragma once

#include <exception>
#include <string>

#include "pagefile/corruption_numbers.h"

namespace vlr::pagefile {

class DataCorruption : public std::exception {
 public:
  explicit DataCorruption(int number) : number_(number) {}
  int number() const { return number_; }
  const char* what() const noexcept override { return "data corruption"; }

 private:
  int number_;
};

class CorruptionReporter {
 public:
  virtual ~CorruptionReporter() = default;
  // Tells whoever runs the operation of corruption `number` and unwinds to
  // it by throwing; must not return.
  virtual void report(int number) = 0;
};

// Whoever keeps count of the corruptions found in what it owns (a PageFile,
// of those found in its data file).
class CorruptionSink {
 public:
  virtual ~CorruptionSink() = default;
  virtual void note_corruption(int number) = 0;
};

// While a watch lives, a corruption raised on its thread is noted in its
// sink before it is reported. Watches nest; the innermost one names the
// work the thread is doing now.
// Every tree operation sets one up, several per record, so it is inline.
class CorruptionWatch {
 public:
  explicit CorruptionWatch(CorruptionSink& sink) : sink_(sink), outer_(innermost) { innermost = this; }
  ~CorruptionWatch() { innermost = outer_; }
  CorruptionWatch(const CorruptionWatch&) = delete;
  CorruptionWatch& operator=(const CorruptionWatch&) = delete;

  void note(int number) { sink_.note_corruption(number); }
  // The calling thread's innermost watch, or nullptr.
  static CorruptionWatch* current() { return innermost; }

 private:
  static constinit inline thread_local CorruptionWatch* innermost = nullptr;
  CorruptionSink& sink_;
  CorruptionWatch* outer_;
};

// Installs reporter for the calling thread (nullptr: none) and answers the
// one it replaces.
CorruptionReporter* install_corruption_reporter(CorruptionReporter* reporter);
CorruptionReporter* installed_corruption_reporter();

// Reports through the calling thread's reporter. Without one it raises a
// host runtime error whose text is the report's message followed by
// " (number)". Never returns.
[[noreturn]] void raise_corruption(Corruption number);
// For numbers that come from elsewhere (a value delivered to a trap).
[[noreturn]] void raise_corruption(int number);

// What a report about a known file says: the host's message 4101, cut to
// 219 characters, or "Possible data corruption in file" when the host has
// none. Built here alone, for every report and every repeat of one.
std::string file_corruption_message();

// The entry's reporter: a file error to the host for the table most
// recently worked on (the number in decimal as its code, the message above
// as its text, or "Vellanor File Driver Error" while no table is named),
// then DataCorruption.
class FileErrorReporter final : public CorruptionReporter {
 public:
  // The table worked on (copied; nullptr: none yet).
  void set_current_name(const char* name);
  const char* current_name() const { return named_ ? name_.c_str() : nullptr; }
  // The message of a report: empty while no table is named.
  std::string message() const;
  void report(int number) override;

 private:
  std::string name_;
  bool named_ = false;
};

// A reporter that only unwinds, for tools and checks that catch
// DataCorruption themselves.
class UnwindingReporter final : public CorruptionReporter {
 public:
  void report(int number) override;
};

// For as long as it lives, corruption met on the calling thread unwinds as
// DataCorruption to a caller that catches it (a check, a salvage); the
// reporter before it comes back at its end.
class UnwindingScope {
 public:
  UnwindingScope() : outer_(install_corruption_reporter(&unwinding_)) {}
  ~UnwindingScope() { install_corruption_reporter(outer_); }
  UnwindingScope(const UnwindingScope&) = delete;
  UnwindingScope& operator=(const UnwindingScope&) = delete;

 private:
  UnwindingReporter unwinding_;
  CorruptionReporter* outer_;
};

// The calling thread's FileErrorReporter, which the entry installs when it
// first arms its trap. Its name also shapes the runtime error raised before
// that.
FileErrorReporter& thread_file_error_reporter();

}  // namespace vlr::pagefile

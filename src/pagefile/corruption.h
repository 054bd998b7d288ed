// Data corruption: a failed check in the page file or the record tree. It
// cannot be repaired where it is found, so it is reported with the number of
// the check and unwinds, as a DataCorruption exception, to the entry's trap.
#pragma once

#include <exception>

namespace vlr {

class DataCorruption : public std::exception {
 public:
  explicit DataCorruption(int number) : number_(number) {}
  int number() const { return number_; }
  const char* what() const noexcept override { return "data corruption"; }

 private:
  int number_;
};

// Reports the corruption to the host for the current file and throws
// DataCorruption; before the entry has ever armed its trap it raises a host
// runtime error instead, whose text ends in " (number)".
[[noreturn]] void raise_corruption(int number);

// Process-wide state the entry keeps for these reports.
void set_trap_armed();            // set when the entry first arms its trap; stays set
bool trap_armed();
void set_current_name(const char* name);  // the table most recently worked on, or nullptr
const char* current_name();

}  // namespace vlr

// The module's exceptions. Every refusal reaches Python as one class of the
// hierarchy under vellanor.Error (vellanor/_error.py): the driver's errors
// by their number, chosen here and nowhere else, and the module's own
// refusals (a closed file, a change through a read-only open, a value a
// field refuses) by what they are.
#pragma once

#include <pybind11/pybind11.h>

#include <vellanor/vellanor.h>

#include <stdexcept>
#include <string>

namespace vellanor_python {

namespace py = pybind11;

// A refusal of the module itself, raised in Python as the named class.
class Refusal : public std::runtime_error {
 public:
  enum class Kind { kClosed, kReadOnly, kBadValue };
  Refusal(Kind kind, const std::string& message, std::string file = {}, std::string table = {});

  Kind kind() const { return kind_; }
  const std::string& file() const { return file_; }
  const std::string& table() const { return table_; }

 private:
  Kind kind_;
  std::string file_;
  std::string table_;
};

// Installs the translation of the library's and the module's exceptions.
void register_errors();

// Sets the Python error for the exception being handled, as pybind11's own
// functions do: for the module's functions written against Python's C API.
void raise_in_python() noexcept;

// Raises the driver's error as the class its number maps to, except that a
// refusal to write (5) where the operating system denies writing the file
// is a ReadOnlyError: for File.open, where 5 may mean either.
[[noreturn]] void raise_open_error(const vlr::Error& error, bool writing);

}  // namespace vellanor_python

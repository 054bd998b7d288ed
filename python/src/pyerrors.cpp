#include "pyerrors.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vellanor_python {
namespace {

namespace errc = vlr::errc;

// The class of each error number a program may want to tell apart; every
// other number is a plain vellanor.Error.
struct Mapping {
  int number;
  const char* python_class;
};
constexpr Mapping kMappings[] = {
    {errc::kNotFound, "NotFoundError"},  // a missing data file: MissingFileError, below
    {errc::kNoRecord, "NotFoundError"},
    {errc::kRecordNotFound, "NotFoundError"},
    {errc::kAccessDenied, "LockedError"},  // another process holds the file or a lock
    {errc::kTableLocked, "LockedError"},
    {errc::kRecordHeld, "LockedError"},
    {errc::kNotADataFile, "NotADataFileError"},
    {errc::kDuplicateKey, "DuplicateKeyError"},
    {errc::kMismatch, "BadValueError"},  // a definition beyond the driver's limits
    {errc::kCorruption, "DamagedFileError"},
};

const char* class_of(const vlr::Error& error) {
  // A missing table names the table; a missing data file names none.
  if (error.number() == errc::kNotFound && error.table().empty()) return "MissingFileError";
  for (const Mapping& m : kMappings) {
    if (m.number == error.number()) return m.python_class;
  }
  return "Error";
}

const char* class_of(Refusal::Kind kind) {
  switch (kind) {
    case Refusal::Kind::kClosed: return "ClosedError";
    case Refusal::Kind::kReadOnly: return "ReadOnlyError";
    case Refusal::Kind::kBadValue: return "BadValueError";
  }
  return "Error";
}

py::object python_class(const char* name) { return py::module_::import("vellanor._error").attr(name); }

void set_error(const char* name, const std::string& message, int number, const std::string& meaning,
               const std::string& file, const std::string& table, int corruption) {
  py::object type = python_class(name);
  py::object error = type(message, number, meaning, file, table, corruption);
  PyErr_SetObject(type.ptr(), error.ptr());
}

void set_error(const vlr::Error& e, const char* name) {
  set_error(name, e.what(), e.number(), e.meaning(), e.file(), e.table(), e.corruption());
  if (const auto* build = dynamic_cast<const vlr::BuildError*>(&e)) {
    // The exception just set, given the key the build ended on.
    PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
    PyErr_Fetch(&type, &value, &trace);
    py::handle raised(value);
    raised.attr("key") = build->key();
    raised.attr("first_refused") = build->first_refused();
    PyErr_Restore(type, value, trace);
  }
}

}  // namespace

Refusal::Refusal(Kind kind, const std::string& message, std::string file, std::string table)
    : std::runtime_error(message), kind_(kind), file_(std::move(file)), table_(std::move(table)) {}

void register_errors() {
  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const vlr::Error& e) {
      set_error(e, class_of(e));
    } catch (const Refusal& e) {
      const bool writing = e.kind() == Refusal::Kind::kReadOnly;
      set_error(class_of(e.kind()), e.what(), writing ? errc::kAccessDenied : 0, writing ? "access denied" : "",
                e.file(), e.table(), 0);
    } catch (const std::invalid_argument& e) {
      // A schema that does not hold together, a record of another table.
      set_error("BadValueError", e.what(), 0, "", "", "", 0);
    } catch (const std::length_error& e) {
      set_error("BadValueError", e.what(), 0, "", "", "", 0);
    } catch (const std::out_of_range& e) {
      // A field, memo or key the table does not have.
      PyErr_SetString(PyExc_KeyError, e.what());
    }
  });
}

void raise_in_python() noexcept {
  try {
    if (py::detail::apply_exception_translators(py::detail::get_local_internals().registered_exception_translators) ||
        py::detail::apply_exception_translators(py::detail::get_internals().registered_exception_translators)) {
      return;
    }
  } catch (...) {
  }
  if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "vellanor: an exception no translator took");
}

void raise_open_error(const vlr::Error& error, bool writing) {
  const char* name = class_of(error);
  if (error.number() == errc::kAccessDenied && writing && ::access(error.file().c_str(), W_OK) != 0 &&
      (errno == EACCES || errno == EROFS || errno == EPERM)) {
    name = "ReadOnlyError";
  }
  set_error(error, name);
  throw py::error_already_set();
}

}  // namespace vellanor_python

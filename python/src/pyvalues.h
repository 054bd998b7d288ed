// Field values between Python and the library: a field's value as Python's
// own object, a Python object as a library Value, and a table's fields by
// position, so that a whole record becomes a tuple or a dict without a
// lookup by name per field.
#pragma once

#include <pybind11/pybind11.h>

#include <vellanor/vellanor.h>

#include <memory>
#include <string>
#include <vector>

namespace vellanor_python {

namespace py = pybind11;

// Readies the datetime C API; once, when the module loads.
void init_values();

py::object python_value(const vlr::ConstFieldRef& field);
vlr::Value library_value(const py::handle& value);
// One Value, or a tuple or list of them for a key of several components.
vlr::KeyValue key_value(const py::handle& value);

// The fields that hold values of their own, then the memos and BLOBs, in the
// order Record::names gives them, each with where the library keeps it.
class Columns {
 public:
  explicit Columns(const vlr::Record& cleared);
  ~Columns();
  Columns(const Columns&) = delete;
  Columns& operator=(const Columns&) = delete;

  std::size_t size() const { return columns_.size(); }
  // The names as Python strings, made once and interned.
  const py::tuple& names() const { return names_; }
  // The column a name gives (without regard to case, as the library
  // matches names); -1 for a name the record lacks or an object that is no
  // str. A name as the table spells it is one dict lookup.
  Py_ssize_t column_of(PyObject* name, const vlr::Record& record) const;
  py::object value(const vlr::Record& record, std::size_t column) const;
  // The same as a new reference; nullptr with a Python error set.
  PyObject* new_value(const vlr::Record& record, std::size_t column) const;
  py::tuple row(const vlr::Record& record) const;
  py::dict dict(const vlr::Record& record) const;

 private:
  struct Column {
    int item;  // the field's item number, 0 for a memo
    int memo;  // the memo's position, -1 for a field
    vlr::FieldType type;
    bool whole;  // a single value (not an array), read without a Value
    // Where a single field's stored bytes lie in Record::raw, as the
    // library's own reference to it placed them in a cleared record.
    std::size_t offset;
    std::size_t size;
  };
  // The date objects made before, by day: a table's dates repeat (days
  // in a span of years), and a date is immutable, so the same object serves
  // each record of that day. Direct-mapped, 44 years without a collision.
  static constexpr std::size_t kKnownDays = 16384;
  PyObject* date_of(const vlr::ConstFieldRef& field) const;

  std::vector<Column> columns_;
  py::tuple names_;
  py::dict positions_;  // each name of names_ to its column
  mutable std::vector<PyObject*> known_days_;  // owned; made at the first date read
};

// Sets a field (an array from a sequence, element by element); a value the
// field refuses is a BadValueError, a name the record lacks a KeyError.
void set_field(vlr::Record& record, const std::string& name, const py::handle& value);

}  // namespace vellanor_python

#include "pyvalues.h"

// Python's datetime C API lives in a static of each file that includes it:
// this is the only one.
#include <datetime.h>

#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>

#include "pyerrors.h"

namespace vellanor_python {
namespace {

using vlr::FieldType;

// A field reached by its item number or memo position rather than its name:
// the library's field references are made that way, and a table's columns
// keep the numbers the library's own lookup by name gave them.
class PlacedField : public vlr::ConstFieldRef {
 public:
  explicit PlacedField(const vlr::ConstFieldRef& found) : vlr::ConstFieldRef(found) {}
  PlacedField(const vlr::Record& record, int item, int memo) : vlr::ConstFieldRef(&record, item, memo, -1) {}
  int item() const { return item_; }
  int memo() const { return memo_; }
};

// Python classes the values take, imported once.
struct PythonTypes {
  py::object decimal = py::module_::import("decimal").attr("Decimal");
};

// A new reference, or a Python error raised as a C++ one.
py::object owned(PyObject* made) {
  if (made == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(made);
}

const PythonTypes& python_types() {
  // Kept for the process's life: freeing them at exit would run after the
  // interpreter is gone.
  static const PythonTypes* types = new PythonTypes();
  return *types;
}

py::object time_of(std::int64_t hundredths) {
  return py::reinterpret_steal<py::object>(
      PyTime_FromTime(static_cast<int>(hundredths / 360000), static_cast<int>(hundredths / 6000 % 60),
                      static_cast<int>(hundredths / 100 % 60), static_cast<int>(hundredths % 100 * 10000)));
}

[[noreturn]] void refuse_value(const std::exception& e) { throw Refusal(Refusal::Kind::kBadValue, e.what()); }

}  // namespace

void init_values() {
  PyDateTime_IMPORT;
  if (PyDateTimeAPI == nullptr) throw py::error_already_set();
}

py::object python_value(const vlr::ConstFieldRef& field) {
  if (!field.is_memo() && field.size() > 1) {
    py::list items(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) items[i] = python_value(field[i]);
    return items;
  }
  const FieldType type = field.type();
  if (type == FieldType::kBool) return py::bool_(field.as_int() != 0);
  const vlr::Value value = field.value();
  // A decimal's text keeps every place; one whose bytes are no decimal is its bytes.
  if (type == FieldType::kDecimal && value.kind() == vlr::Value::Kind::kText) {
    return python_types().decimal(py::str(value.text()));
  }
  switch (value.kind()) {
    case vlr::Value::Kind::kNull: return py::none();
    case vlr::Value::Kind::kInteger: return py::int_(value.integer());
    case vlr::Value::Kind::kReal: return py::float_(value.real());
    case vlr::Value::Kind::kText: return py::str(value.text());
    case vlr::Value::Kind::kBytes: return py::bytes(value.text());
    case vlr::Value::Kind::kDate: {
      const vlr::Date d = value.date();
      return py::reinterpret_steal<py::object>(PyDate_FromDate(
          static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
          static_cast<int>(static_cast<unsigned>(d.day()))));
    }
    case vlr::Value::Kind::kTime: return time_of(value.time().count());
  }
  return py::none();
}

vlr::Value library_value(const py::handle& v) {
  if (v.is_none()) return vlr::Value();
  if (py::isinstance<py::bool_>(v)) return vlr::Value(v.cast<bool>() ? 1 : 0);
  if (py::isinstance<py::int_>(v)) {
    try {
      return vlr::Value(v.cast<std::int64_t>());
    } catch (const py::cast_error&) {
      throw Refusal(Refusal::Kind::kBadValue, py::repr(v).cast<std::string>() + " does not fit in 64 bits");
    }
  }
  if (py::isinstance<py::float_>(v)) return vlr::Value(v.cast<double>());
  if (py::isinstance<py::str>(v)) return vlr::Value(v.cast<std::string>());
  if (py::isinstance<py::bytes>(v)) return vlr::Value::bytes(v.cast<std::string>());
  if (py::isinstance<py::bytearray>(v) || py::isinstance<py::memoryview>(v)) {
    return vlr::Value::bytes(py::bytes(py::reinterpret_borrow<py::object>(v)).cast<std::string>());
  }
  // A datetime is also a date, and gives its date.
  if (PyDate_Check(v.ptr())) {
    return vlr::Value(vlr::Date{std::chrono::year(PyDateTime_GET_YEAR(v.ptr())),
                                std::chrono::month(static_cast<unsigned>(PyDateTime_GET_MONTH(v.ptr()))),
                                std::chrono::day(static_cast<unsigned>(PyDateTime_GET_DAY(v.ptr())))});
  }
  if (PyTime_Check(v.ptr())) {
    const std::int64_t h = ((std::int64_t{PyDateTime_TIME_GET_HOUR(v.ptr())} * 60 + PyDateTime_TIME_GET_MINUTE(v.ptr())) * 60 +
                            PyDateTime_TIME_GET_SECOND(v.ptr())) * 100 +
                           PyDateTime_TIME_GET_MICROSECOND(v.ptr()) / 10000;
    return vlr::Value(vlr::Time(h));
  }
  // Written out without an exponent (Decimal('1E+2') as 100), as the text form takes it.
  if (py::isinstance(v, python_types().decimal)) {
    PyObject* text = PyObject_Format(v.ptr(), py::str("f").ptr());
    if (text == nullptr) throw py::error_already_set();
    return vlr::Value(py::reinterpret_steal<py::str>(text).cast<std::string>());
  }
  throw py::type_error("no field takes a " + std::string(py::str(v.get_type().attr("__name__"))));
}

vlr::KeyValue key_value(const py::handle& value) {
  if (py::isinstance<py::tuple>(value) || py::isinstance<py::list>(value)) {
    std::vector<vlr::Value> parts;
    for (const py::handle& part : value) parts.push_back(library_value(part));
    return vlr::KeyValue(std::move(parts));
  }
  return vlr::KeyValue(library_value(value));
}

Columns::Columns(const vlr::Record& cleared) {
  const std::vector<std::string> names = cleared.names();
  names_ = py::tuple(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const PlacedField found(cleared[names[i]]);
    const bool whole = found.is_memo() || found.size() == 1;
    std::size_t offset = 0, size = 0;
    if (whole && !found.is_memo()) {
      const std::span<const std::byte> stored = found.as_bytes();
      offset = static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(stored.data()) - cleared.raw().data());
      size = stored.size();
    }
    columns_.push_back({found.item(), found.memo(), found.type(), whole, offset, size});
    // Interned, as Python's own attribute names are: a program's literal
    // "NAME" is then the same object, and a dict finds it by identity.
    PyObject* name = PyUnicode_FromStringAndSize(names[i].data(), static_cast<Py_ssize_t>(names[i].size()));
    if (name == nullptr) throw py::error_already_set();
    PyUnicode_InternInPlace(&name);
    names_[i] = py::reinterpret_steal<py::str>(name);
    positions_[names_[i]] = py::int_(i);
  }
}

Py_ssize_t Columns::column_of(PyObject* name, const vlr::Record& record) const {
  if (!PyUnicode_Check(name)) return -1;
  if (PyObject* found = PyDict_GetItemWithError(positions_.ptr(), name)) return PyLong_AsSsize_t(found);
  if (PyErr_Occurred()) throw py::error_already_set();
  // Another spelling: the library's own match finds the field, and its
  // place the column.
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(name, &size);
  if (text == nullptr) throw py::error_already_set();
  const std::string_view wanted(text, static_cast<std::size_t>(size));
  if (!record.has(wanted)) return -1;
  const PlacedField found(record[wanted]);
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i].item == found.item() && columns_[i].memo == found.memo()) return static_cast<Py_ssize_t>(i);
  }
  return -1;
}

namespace {

// A STRING's stored bytes without their padding (spaces, and zeros a
// program left, as the library's text form reads them), when every byte is
// ASCII (the same in Windows-1252 and in UTF-8): a str made straight from
// them. Nothing otherwise, for the library's own reading.
PyObject* ascii_text(const std::uint8_t* at, std::size_t size) {
  while (size > 0 && (at[size - 1] == ' ' || at[size - 1] == '\0')) --size;
  std::uint8_t high = 0;
  for (std::size_t i = 0; i < size; ++i) high |= at[i];
  if (high & 0x80) return nullptr;
  PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(size), 127);
  if (str == nullptr) throw py::error_already_set();
  std::memcpy(PyUnicode_1BYTE_DATA(str), at, size);
  return str;
}

PyObject* utf8_text(const std::string& text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
}

}  // namespace

PyObject* Columns::new_value(const vlr::Record& record, std::size_t column) const {
  const Column& c = columns_[column];
  const PlacedField field(record, c.item, c.memo);
  if (c.whole && c.memo < 0) {
    // The commonest types straight to their Python objects, without the
    // Value python_value goes through.
    switch (c.type) {
      case FieldType::kByte: case FieldType::kShort: case FieldType::kUShort: case FieldType::kLong:
      case FieldType::kULong:
        return PyLong_FromLongLong(field.as_int());
      case FieldType::kBool: return PyBool_FromLong(field.as_int() != 0);
      case FieldType::kFloat: case FieldType::kDouble:
        return PyFloat_FromDouble(field.as_double());
      case FieldType::kString:
        if (PyObject* text = ascii_text(record.raw().data() + c.offset, c.size)) return text;
        return utf8_text(field.as_string());
      case FieldType::kCString: case FieldType::kPString:
        return utf8_text(field.as_string());
      case FieldType::kDecimal: {
        const std::string digits = field.as_string();
        if (digits.rfind("0x", 0) == 0) break;  // bytes that are no decimal: python_value gives them
        const py::object text = owned(PyUnicode_FromStringAndSize(digits.data(), static_cast<Py_ssize_t>(digits.size())));
        return PyObject_CallOneArg(python_types().decimal.ptr(), text.ptr());
      }
      case FieldType::kDate:
        if (PyObject* date = date_of(field)) return date;
        break;  // a stored number that is no date: python_value gives it
      default: break;
    }
  }
  return python_value(field).release().ptr();
}

Columns::~Columns() {
  for (PyObject* date : known_days_) Py_XDECREF(date);
}

// A new reference to the date, None for no date; nullptr without an error
// set for a stored number that is no date.
PyObject* Columns::date_of(const vlr::ConstFieldRef& field) const {
  const std::int64_t stored = field.as_int();  // yyyymmdd
  if (stored == 0) Py_RETURN_NONE;
  const std::int64_t year = stored / 10000, month = stored / 100 % 100, day = stored % 100;
  if (known_days_.empty()) known_days_.assign(kKnownDays, nullptr);
  PyObject*& known = known_days_[static_cast<std::uint64_t>((year * 12 + month) * 31 + day) % kKnownDays];
  if (known != nullptr && PyDateTime_GET_YEAR(known) == year && PyDateTime_GET_MONTH(known) == month &&
      PyDateTime_GET_DAY(known) == day) {
    Py_INCREF(known);
    return known;
  }
  std::optional<vlr::Date> date;
  try {
    date = field.as_date();
  } catch (const std::out_of_range&) {
    return nullptr;
  }
  if (!date) Py_RETURN_NONE;
  PyObject* made = PyDate_FromDate(static_cast<int>(date->year()), static_cast<int>(static_cast<unsigned>(date->month())),
                                   static_cast<int>(static_cast<unsigned>(date->day())));
  if (made == nullptr) throw py::error_already_set();
  Py_XDECREF(known);
  known = made;
  Py_INCREF(made);
  return made;
}

py::object Columns::value(const vlr::Record& record, std::size_t column) const {
  return owned(new_value(record, column));
}

py::tuple Columns::row(const vlr::Record& record) const {
  const std::size_t n = columns_.size();
  py::tuple out = owned(PyTuple_New(static_cast<Py_ssize_t>(n))).cast<py::tuple>();
  for (std::size_t i = 0; i < n; ++i) {
    PyObject* v = new_value(record, i);
    if (v == nullptr) throw py::error_already_set();
    PyTuple_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), v);
  }
  return out;
}

py::dict Columns::dict(const vlr::Record& record) const {
  py::dict out = owned(_PyDict_NewPresized(static_cast<Py_ssize_t>(columns_.size()))).cast<py::dict>();
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const py::object v = owned(new_value(record, i));
    if (PyDict_SetItem(out.ptr(), PyTuple_GET_ITEM(names_.ptr(), static_cast<Py_ssize_t>(i)), v.ptr()) != 0) {
      throw py::error_already_set();
    }
  }
  return out;
}

namespace {

// The field by name, found once; a KeyError for a name the record lacks.
vlr::FieldRef field_named(vlr::Record& record, const std::string& name) {
  try {
    return record[name];
  } catch (const std::out_of_range&) {
    throw py::key_error(name);
  }
}

}  // namespace

void set_field(vlr::Record& record, const std::string& name, const py::handle& v) {
  vlr::FieldRef field = field_named(record, name);
  try {
    if (!field.is_memo() && field.size() > 1) {
      if (!py::isinstance<py::sequence>(v) || py::isinstance<py::str>(v) || py::isinstance<py::bytes>(v)) {
        throw py::type_error(name + " is an array: give a list of its elements");
      }
      py::sequence items = py::reinterpret_borrow<py::sequence>(v);
      if (items.size() > field.size()) {
        throw Refusal(Refusal::Kind::kBadValue, name + " has " + std::to_string(field.size()) + " elements");
      }
      for (std::size_t i = 0; i < field.size(); ++i) {
        if (i < items.size()) {
          field[i].set(library_value(items[i]));
        } else {
          field[i].clear();
        }
      }
      return;
    }
    field.set(library_value(v));
  } catch (const std::invalid_argument& e) {
    refuse_value(e);
  } catch (const std::length_error& e) {
    refuse_value(e);
  } catch (const std::out_of_range& e) {
    refuse_value(e);
  }
}

}  // namespace vellanor_python

/*
 * Defines a heap type on Python's C API whose objects carry a PyRecord inside their own memory,
 * and the functions that create and recognise such objects. Python reaches the record through
 * slots, methods and one getter: reads go to the shared Columns by position, or to the library's
 * lookup by name, and writes go through set_field. Bodies that may throw run inside guarded, since
 * no C++ exception may pass into the interpreter's C frames. add_record_type has to run before
 * make_record, which uses record_type without checking it.
 */
#include "pyrecord.h"

#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "pyerrors.h"

namespace vellanor_python {
namespace {

// tp_alloc hands this out as zeroed memory in which no C++ constructor has run, so make_record
// constructs value in place and record_dealloc destroys it by hand.
struct RecordObject {
  PyObject_HEAD
  PyRecord value;
};

PyTypeObject* record_type = nullptr;

// Does not check the type: slots and methods get a self Python has already matched, and record_in
// tests the object first.
PyRecord& held(PyObject* self) { return reinterpret_cast<RecordObject*>(self)->value; }

// Runs a body that may throw C++ exceptions as a C function of the type:
// an exception becomes the Python error pybind11's translators give it.
template <typename Body>
PyObject* guarded(Body body) noexcept {
  try {
    return body();
  } catch (py::error_already_set& e) {
    // The exception already carries a Python error, which goes back as it was; the catch-all below
    // would take it too, so this handler comes first.
    e.restore();
  } catch (...) {
    raise_in_python();
  }
  return nullptr;
}

// The view points into the UTF-8 text the str object caches, so it is good only while that object
// lives. The name must be a str, which callers test first; one with a lone surrogate cannot be
// encoded and throws.
std::string_view utf8_of(PyObject* name) {
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(name, &size);
  if (text == nullptr) throw py::error_already_set();
  return {text, static_cast<std::size_t>(size)};
}

// The field's value as a new reference; nullptr without an error set for a
// name the table lacks. Overlays and groups, which are no columns, are
// read through the library's name lookup.
PyObject* value_of(const PyRecord& r, PyObject* name) {
  const Py_ssize_t column = r.columns->column_of(name, r.record);
  // This may itself be nullptr with a Python error set, for instance when text fails to decode, so
  // callers ask PyErr_Occurred before they treat nullptr as a missing name.
  if (column >= 0) return r.columns->new_value(r.record, static_cast<std::size_t>(column));
  // A key that is no str counts as missing: rec[3] ends in KeyError(3), and rec.get(3) in the
  // default.
  if (!PyUnicode_Check(name)) return nullptr;
  const std::string_view wanted = utf8_of(name);
  if (!r.record.has(wanted)) return nullptr;
  return python_value(r.record[wanted]).release().ptr();
}

void record_dealloc(PyObject* self) {
  reinterpret_cast<RecordObject*>(self)->value.~PyRecord();
  // The type is read before tp_free gives the memory back. Each object of a heap type holds a
  // reference to its type, dropped last.
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* record_subscript(PyObject* self, PyObject* name) {
  return guarded([&]() -> PyObject* {
    PyObject* value = value_of(held(self), name);
    if (value == nullptr && !PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, name);
    return value;
  });
}

// Python calls this slot for del rec["NAME"] too, with a null value. None serves only as the sign
// of success from guarded, turned into the 0 or -1 the slot must answer.
int record_assign(PyObject* self, PyObject* name, PyObject* value) {
  PyObject* done = guarded([&]() -> PyObject* {
    if (value == nullptr) throw py::type_error("a record's fields cannot be deleted");
    if (!PyUnicode_Check(name)) throw py::key_error(py::repr(name).cast<std::string>());
    set_field(held(self).record, std::string(utf8_of(name)), value);
    Py_RETURN_NONE;
  });
  if (done == nullptr) return -1;
  Py_DECREF(done);
  return 0;
}

// Counts columns only, in step with iteration; an overlay or group can be found by name yet is not
// counted here.
Py_ssize_t record_length(PyObject* self) { return static_cast<Py_ssize_t>(held(self).columns->size()); }

int record_contains(PyObject* self, PyObject* name) {
  PyObject* found = guarded([&]() -> PyObject* {
    const PyRecord& r = held(self);
    const bool has = PyUnicode_Check(name) && (r.columns->column_of(name, r.record) >= 0 || r.record.has(utf8_of(name)));
    return PyBool_FromLong(has);
  });
  if (found == nullptr) return -1;
  const int answer = found == Py_True;
  Py_DECREF(found);
  return answer;
}

PyObject* record_iter(PyObject* self) { return PyObject_GetIter(held(self).columns->names().ptr()); }

PyObject* record_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    const PyRecord& r = held(self);
    const std::string text = "<vellanor.Record " + std::to_string(r.record.number()) + " " +
                             py::repr(r.columns->dict(r.record)).cast<std::string>() + ">";
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  });
}

PyObject* record_number(PyObject* self, void*) { return PyLong_FromUnsignedLong(held(self).record.number()); }

// keys(), values() and items(): the views of collections.abc over the record.
PyObject* view_of(PyObject* self, const char* view) {
  return guarded([&]() -> PyObject* {
    // If the import throws, the static stays uninitialised and the next call tries again.
    static PyObject* views = py::module_::import("collections.abc").release().ptr();  // kept for the process's life
    // The view keeps the record itself and works through its length, iteration and lookup slots,
    // so it shows fields set after it was made.
    return py::reinterpret_borrow<py::object>(views).attr(view)(py::handle(self)).release().ptr();
  });
}

PyObject* record_keys(PyObject* self, PyObject*) { return view_of(self, "KeysView"); }
PyObject* record_values(PyObject* self, PyObject*) { return view_of(self, "ValuesView"); }
PyObject* record_items(PyObject* self, PyObject*) { return view_of(self, "ItemsView"); }

PyObject* record_get(PyObject* self, PyObject* const* args, Py_ssize_t count) {
  if (count < 1 || count > 2) {
    PyErr_SetString(PyExc_TypeError, "get takes a name and, if given, a default");
    return nullptr;
  }
  return guarded([&]() -> PyObject* {
    // A field that holds null comes back as None, a real object, so the default replaces only a
    // missing name.
    if (PyObject* value = value_of(held(self), args[0])) return value;
    if (PyErr_Occurred()) return nullptr;
    PyObject* fallback = count > 1 ? args[1] : Py_None;
    // The arguments are borrowed from the caller, while a result must be a new reference.
    Py_INCREF(fallback);
    return fallback;
  });
}

PyObject* record_to_dict(PyObject* self, PyObject*) {
  return guarded([&]() { return held(self).columns->dict(held(self).record).release().ptr(); });
}

PyObject* record_to_tuple(PyObject* self, PyObject*) {
  return guarded([&]() { return held(self).columns->row(held(self).record).release().ptr(); });
}

PyMethodDef record_methods[] = {
    {"keys", record_keys, METH_NOARGS, "keys(self) -> KeysView[str]\n\nThe field names, in column order."},
    {"values", record_values, METH_NOARGS, "values(self) -> ValuesView[Any]\n\nThe field values, in column order."},
    {"items", record_items, METH_NOARGS, "items(self) -> ItemsView[str, Any]\n\nThe (name, value) pairs, in column order."},
    {"get", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(record_get)), METH_FASTCALL,
     "get(self, name: str, default: Any = None) -> Any\n\nThe field's value, or default when the table has no such field."},
    {"to_dict", record_to_dict, METH_NOARGS, "to_dict(self) -> dict[str, Any]\n\nA dict of every field's value, in column order."},
    {"to_tuple", record_to_tuple, METH_NOARGS,
     "to_tuple(self) -> tuple[Any, ...]\n\nThe values in column order (Table.field_names)."},
    {nullptr, nullptr, 0, nullptr},
};

// With no setter, assigning to number raises AttributeError.
PyGetSetDef record_getset[] = {
    {"number", record_number, nullptr, "The record number the table gave it; 0 until it is added.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const char kRecordDoc[] = R"(A record of a table: its field values by name, and its record number.

A Record is a mapping of field names to values (fields that hold values of
their own, then memos and BLOBs): ``rec["NAME"]``, ``"NAME" in rec``,
``list(rec)`` (the names), ``rec.keys()``, ``rec.values()``, ``rec.items()``,
``rec.get("NAME", default)``, ``len(rec)`` and ``rec.to_dict()``. Names
are matched without regard to case. Setting a field, ``rec["NAME"] = v``,
changes the record held by the program; ``Table.put`` writes it back.
A record stays readable after its file closes.)";

}  // namespace

void add_record_type(py::module_& module) {
  static PyType_Slot slots[] = {
      {Py_tp_dealloc, reinterpret_cast<void*>(record_dealloc)},
      {Py_tp_repr, reinterpret_cast<void*>(record_repr)},
      {Py_tp_iter, reinterpret_cast<void*>(record_iter)},
      {Py_tp_methods, record_methods},
      {Py_tp_getset, record_getset},
      {Py_tp_doc, const_cast<char*>(kRecordDoc)},
      {Py_mp_subscript, reinterpret_cast<void*>(record_subscript)},
      {Py_mp_ass_subscript, reinterpret_cast<void*>(record_assign)},
      {Py_mp_length, reinterpret_cast<void*>(record_length)},
      {Py_sq_length, reinterpret_cast<void*>(record_length)},
      {Py_sq_contains, reinterpret_cast<void*>(record_contains)},
      {0, nullptr},
  };
  // Instantiation from Python is barred because such an object would hold a PyRecord never
  // constructed. Without the base type flag the type cannot be subclassed either.
  static PyType_Spec record_shape = {
      "vellanor._vellanor.Record", sizeof(RecordObject), 0,
      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_MAPPING | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots};
  PyObject* type = PyType_FromSpec(&record_shape);
  if (type == nullptr) throw py::error_already_set();
  record_type = reinterpret_cast<PyTypeObject*>(type);
  Py_INCREF(type);  // the module's reference below; this one is kept for record_type
  module.add_object("Record", py::reinterpret_steal<py::object>(type));
}

py::object make_record(PyRecord value) {
  PyObject* self = record_type->tp_alloc(record_type, 0);
  if (self == nullptr) throw py::error_already_set();
  // Must happen before the object is given to anyone: from here on its deallocation runs the
  // PyRecord destructor.
  new (&reinterpret_cast<RecordObject*>(self)->value) PyRecord(std::move(value));
  return py::reinterpret_steal<py::object>(self);
}

// The pointer is into the Python object, so it lasts only as long as that object does, and changes
// made through it show in Python. Before the type exists the answer is nullptr.
PyRecord* record_in(const py::handle& object) {
  if (record_type == nullptr || !PyObject_TypeCheck(object.ptr(), record_type)) return nullptr;
  return &held(object.ptr());
}

}  // namespace vellanor_python

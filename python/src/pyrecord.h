// vellanor.Record: a record of a table as Python holds it. A walk makes one
// per record and a program reads its fields by name, so the type is written
// against Python's C API rather than through pybind11: making one is one
// allocation, and rec["NAME"] is one dict lookup of the interned name and
// the conversion of that field's stored bytes, with no dispatch between.
#pragma once

#include <pybind11/pybind11.h>

#include <vellanor/vellanor.h>

#include <memory>

#include "pyvalues.h"

namespace vellanor_python {

namespace py = pybind11;

// The library's record and the table's columns, for reading it by position.
struct PyRecord {
  vlr::Record record;
  std::shared_ptr<const Columns> columns;
};

// Makes the type and adds it to the module as Record.
void add_record_type(py::module_& module);

// A new Record holding the value.
py::object make_record(PyRecord value);
// The record a Record object holds; nullptr for any other object.
PyRecord* record_in(const py::handle& object);

}  // namespace vellanor_python

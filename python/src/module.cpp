// The vellanor module: the C++ library's files, tables, records and
// transactions as Python objects. Field values become Python's own: int,
// float, str, bytes, decimal.Decimal, datetime.date and datetime.time, and
// None for a date or time that is not set.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <vellanor/vellanor.h>

#include <memory>
#include <optional>
#include <string>

namespace py = pybind11;

namespace {

using vlr::FieldType;

py::object python_value(const vlr::ConstFieldRef& field) {
  if (!field.is_memo() && field.size() > 1) {
    py::list items;
    for (std::size_t i = 0; i < field.size(); ++i) items.append(python_value(field[i]));
    return items;
  }
  if (field.type() == FieldType::kBool) return py::bool_(field.as_int() != 0);
  if (field.type() == FieldType::kDecimal) return py::module_::import("decimal").attr("Decimal")(field.as_string());
  const vlr::Value value = field.value();
  switch (value.kind()) {
    case vlr::Value::Kind::kNull: return py::none();
    case vlr::Value::Kind::kInteger: return py::int_(value.integer());
    case vlr::Value::Kind::kReal: return py::float_(value.real());
    case vlr::Value::Kind::kText: return py::str(value.text());
    case vlr::Value::Kind::kBytes: return py::bytes(value.text());
    case vlr::Value::Kind::kDate: {
      const vlr::Date d = value.date();
      return py::module_::import("datetime").attr("date")(static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                                                          static_cast<unsigned>(d.day()));
    }
    case vlr::Value::Kind::kTime: {
      const std::int64_t h = value.time().count();
      return py::module_::import("datetime").attr("time")(h / 360000, h / 6000 % 60, h / 100 % 60, h % 100 * 10000);
    }
  }
  return py::none();
}

vlr::Value library_value(const py::handle& v) {
  if (v.is_none()) return vlr::Value();
  if (py::isinstance<py::bool_>(v)) return vlr::Value(v.cast<bool>() ? 1 : 0);
  if (py::isinstance<py::int_>(v)) return vlr::Value(v.cast<std::int64_t>());
  if (py::isinstance<py::float_>(v)) return vlr::Value(v.cast<double>());
  if (py::isinstance<py::str>(v)) return vlr::Value(v.cast<std::string>());
  if (py::isinstance<py::bytes>(v) || py::isinstance<py::bytearray>(v)) {
    py::object raw = py::module_::import("builtins").attr("bytes")(v);
    return vlr::Value::bytes(raw.cast<std::string>());
  }
  py::module_ datetime = py::module_::import("datetime");
  if (py::isinstance(v, datetime.attr("date"))) {
    return vlr::Value(vlr::Date{std::chrono::year(v.attr("year").cast<int>()),
                                std::chrono::month(v.attr("month").cast<unsigned>()),
                                std::chrono::day(v.attr("day").cast<unsigned>())});
  }
  if (py::isinstance(v, datetime.attr("time"))) {
    const std::int64_t h = ((v.attr("hour").cast<std::int64_t>() * 60 + v.attr("minute").cast<std::int64_t>()) * 60 +
                            v.attr("second").cast<std::int64_t>()) * 100 +
                           v.attr("microsecond").cast<std::int64_t>() / 10000;
    return vlr::Value(vlr::Time(h));
  }
  if (py::isinstance(v, py::module_::import("decimal").attr("Decimal"))) return vlr::Value(py::str(v).cast<std::string>());
  throw py::type_error("no field takes a " + std::string(py::str(v.get_type().attr("__name__"))));
}

void check_name(const vlr::Record& record, const std::string& name) {
  if (!record.has(name)) throw py::key_error(name);
}

void set_field(vlr::Record& record, const std::string& name, const py::handle& v) {
  check_name(record, name);
  vlr::FieldRef field = record[name];
  if (!field.is_memo() && field.size() > 1) {
    py::sequence items = py::reinterpret_borrow<py::sequence>(v);
    if (items.size() > field.size()) throw py::value_error(name + " has " + std::to_string(field.size()) + " elements");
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
}

py::dict record_dict(const vlr::Record& record) {
  py::dict out;
  for (const std::string& name : record.names()) out[py::str(name)] = python_value(record[name]);
  return out;
}

vlr::Record record_of(const vlr::Table& table, const py::handle& source) {
  if (py::isinstance<vlr::Record>(source)) return source.cast<vlr::Record>();
  vlr::Record record = table.new_record();
  for (auto item : py::reinterpret_borrow<py::dict>(source)) {
    set_field(record, item.first.cast<std::string>(), item.second);
  }
  return record;
}

vlr::KeyValue key_value(const py::handle& value) {
  if (py::isinstance<py::tuple>(value) || py::isinstance<py::list>(value)) {
    std::vector<vlr::Value> parts;
    for (const py::handle& part : value) parts.push_back(library_value(part));
    return vlr::KeyValue(std::move(parts));
  }
  return vlr::KeyValue(library_value(value));
}

// A walk as a Python iterator: each step yields a copy of the record.
class Walk {
 public:
  explicit Walk(vlr::Range range) : range_(std::move(range)) {}
  vlr::Record next() {
    if (!started_) {
      it_ = range_.begin();
      started_ = true;
    } else if (!(it_ == std::default_sentinel)) {
      ++it_;
    }
    if (it_ == std::default_sentinel) throw py::stop_iteration();
    return *it_;
  }

 private:
  vlr::Range range_;
  vlr::Range::iterator it_;
  bool started_ = false;
};

// start= and end= bound a walk (end inclusive, a shorter value comparing
// as a prefix of the key's); prefix= takes the entries that begin with it.
vlr::Range walk_of(vlr::Range range, const py::object& start, const py::object& end, const py::object& prefix,
                   bool backward) {
  if (!prefix.is_none()) {
    if (!start.is_none() || !end.is_none()) throw py::value_error("prefix= is given without start= or end=");
    range = range.prefix(key_value(prefix));
  }
  if (!start.is_none()) range = range.from(key_value(start));
  if (!end.is_none()) range = range.to(key_value(end));
  return backward ? range.backward() : range;
}

// A transaction as a context manager: committed when the block ends
// normally, rolled back when it raises.
class PyTransaction {
 public:
  explicit PyTransaction(std::vector<vlr::File> files) : files_(std::move(files)) {}
  PyTransaction& enter() {
    tx_ = std::make_unique<vlr::Transaction>(files_);
    return *this;
  }
  bool exit(const py::object& type, const py::object&, const py::object&) {
    if (!tx_ || !tx_->active()) return false;
    if (type.is_none()) {
      tx_->commit();
    } else {
      tx_->rollback();
    }
    return false;
  }
  void commit() {
    if (!tx_) throw std::logic_error("the transaction has not begun");
    tx_->commit();
  }
  void rollback() {
    if (!tx_) throw std::logic_error("the transaction has not begun");
    tx_->rollback();
  }

 private:
  std::vector<vlr::File> files_;
  std::unique_ptr<vlr::Transaction> tx_;
};

}  // namespace

PYBIND11_MODULE(_vellanor, m) {
  m.doc() = "Vellanor data files: tables with keys, memos, BLOBs and transactions";

  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const vlr::Error& e) {
      py::object type = py::module_::import("vellanor._error").attr("Error");
      py::object error = type(e.what(), e.number(), e.meaning(), e.file(), e.table(), e.corruption());
      PyErr_SetObject(type.ptr(), error.ptr());
    } catch (const std::out_of_range& e) {
      PyErr_SetString(PyExc_KeyError, e.what());
    }
  });

  py::class_<vlr::Record>(m, "Record")
      .def_property_readonly("number", &vlr::Record::number)
      .def("__getitem__", [](const vlr::Record& r, const std::string& name) {
        check_name(r, name);
        return python_value(r[name]);
      })
      .def("__setitem__", [](vlr::Record& r, const std::string& name, const py::object& v) { set_field(r, name, v); })
      .def("__contains__", &vlr::Record::has)
      .def("keys", &vlr::Record::names)
      .def("to_dict", &record_dict)
      .def("__repr__", [](const vlr::Record& r) {
        return "<vellanor.Record " + std::to_string(r.number()) + " " + py::repr(record_dict(r)).cast<std::string>() + ">";
      });

  py::class_<Walk>(m, "Walk")
      .def("__iter__", [](Walk& w) -> Walk& { return w; })
      .def("__next__", &Walk::next);

  py::class_<vlr::Table>(m, "Table")
      .def_property_readonly("name", &vlr::Table::name)
      .def_property_readonly("schema", [](const vlr::Table& t) {
        return py::module_::import("json").attr("loads")(t.schema().to_json());
      })
      .def("__len__", &vlr::Table::size)
      .def("new_record", [](const vlr::Table& t, const py::kwargs& values) { return record_of(t, values); })
      .def("add", [](vlr::Table& t, const py::object& record) {
        vlr::Record r = record_of(t, record);
        const std::uint32_t number = t.add(r);
        if (py::isinstance<vlr::Record>(record)) record.cast<vlr::Record&>().set_number(number);
        return number;
      })
      .def("put", [](vlr::Table& t, const vlr::Record& r) { t.put(r); })
      .def("delete", [](vlr::Table& t, const py::object& what) {
        if (py::isinstance<vlr::Record>(what)) {
          t.erase(what.cast<const vlr::Record&>());
        } else {
          t.erase(what.cast<std::uint32_t>());
        }
      })
      .def("clear", &vlr::Table::clear)
      .def("get", [](const vlr::Table& t, std::uint32_t number) { return t.get(number); })
      .def("find", [](const vlr::Table& t, const std::string& key, const py::object& value) {
        return t.get(key, key_value(value));
      }, py::arg("key"), py::arg("value"))
      .def("records", [](const vlr::Table& t, const py::object& start, const py::object& end, bool backward) {
        return Walk(walk_of(t.records(), start, end, py::none(), backward));
      }, py::arg("start") = py::none(), py::arg("end") = py::none(), py::arg("backward") = false)
      .def("by_key", [](const vlr::Table& t, const std::string& key, const py::object& start, const py::object& end,
                        const py::object& prefix, bool backward) {
        return Walk(walk_of(t.by_key(key), start, end, prefix, backward));
      }, py::arg("key"), py::arg("start") = py::none(), py::arg("end") = py::none(),
         py::arg("prefix") = py::none(), py::arg("backward") = false)
      .def("__iter__", [](const vlr::Table& t) { return Walk(t.records()); })
      .def("to_rows", [](const vlr::Table& t, const py::object& key) {
        py::list rows;
        for (const vlr::Record& r : key.is_none() ? t.records() : t.by_key(key.cast<std::string>())) {
          rows.append(record_dict(r));
        }
        return rows;
      }, py::arg("key") = py::none())
      .def("from_rows", [](vlr::Table& t, const py::iterable& rows) {
        std::size_t added = 0;
        for (const py::handle& row : rows) {
          vlr::Record r = record_of(t, row);
          t.add(r);
          ++added;
        }
        return added;
      });

  py::class_<vlr::File>(m, "File")
      .def_property_readonly("path", &vlr::File::path)
      .def("tables", &vlr::File::tables)
      .def("__contains__", &vlr::File::has_table)
      .def("table", &vlr::File::table)
      .def("create", [](const vlr::File& f, const std::string& name, const py::object& schema, bool replace) {
        const std::string text = py::isinstance<py::str>(schema)
                                     ? schema.cast<std::string>()
                                     : py::module_::import("json").attr("dumps")(schema).cast<std::string>();
        return f.create(name, vlr::Schema::from_json(text), {.replace = replace});
      }, py::arg("name"), py::arg("schema"), py::arg("replace") = false)
      .def("remove", &vlr::File::remove)
      .def("schema", [](vlr::File& f, const std::string& table) {
        return py::module_::import("json").attr("loads")(vlr::read_schema(f, table).to_json());
      })
      .def("transaction", [](const vlr::File& f) { return PyTransaction({f}); });

  py::class_<PyTransaction>(m, "Transaction")
      .def(py::init([](const py::args& files) {
        std::vector<vlr::File> list;
        for (const py::handle& f : files) list.push_back(f.cast<vlr::File>());
        return PyTransaction(std::move(list));
      }))
      .def("__enter__", &PyTransaction::enter, py::return_value_policy::reference_internal)
      .def("__exit__", &PyTransaction::exit)
      .def("commit", &PyTransaction::commit)
      .def("rollback", &PyTransaction::rollback);

  m.def("open", [](const std::string& path, bool create, bool read_only, const std::string& share,
                   const std::optional<std::string>& owner) {
    vlr::OpenOptions options;
    options.create = create;
    options.access = read_only ? vlr::Access::kReadOnly : vlr::Access::kReadWrite;
    if (share == "shared") {
      options.share = vlr::Share::kShared;
    } else if (share == "deny_write") {
      options.share = vlr::Share::kDenyWrite;
    } else if (share == "exclusive") {
      options.share = vlr::Share::kExclusive;
    } else {
      throw py::value_error("share is shared, deny_write or exclusive");
    }
    if (owner) options.owner = *owner;
    return vlr::File::open(path, std::move(options));
  }, py::arg("path"), py::arg("create") = false, py::arg("read_only") = false, py::arg("share") = "shared",
     py::arg("owner") = py::none());
}

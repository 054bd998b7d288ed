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

#include "pyerrors.h"
#include "pyhandles.h"
#include "pyvalues.h"

namespace py = pybind11;
using namespace vellanor_python;

namespace {

using TablePtr = std::shared_ptr<TableHandle>;
using SessionPtr = std::shared_ptr<Session>;

// start= and end= bound a walk (end inclusive, a shorter value comparing
// as a prefix of the key's); prefix= takes the entries that begin with it.
vlr::Range walk_of(vlr::Range range, const py::object& start, const py::object& end, const py::object& prefix,
                   bool backward) {
  // An is_none() test, not a truth test, decides whether a bound was given, so start=0 or
  // prefix="" still counts as given. A prefix sets both ends of the walk by itself, which is why
  // it cannot be joined with start= or end=; the mix is refused here, before any record is read.
  if (!prefix.is_none()) {
    if (!start.is_none() || !end.is_none()) throw py::value_error("prefix= is given without start= or end=");
    // The methods of Range are const and return a new Range, so each result has to be assigned
    // back; a bare range.prefix(...) would lose the bound.
    range = range.prefix(key_value(prefix));
  }
  if (!start.is_none()) range = range.from(key_value(start));
  if (!end.is_none()) range = range.to(key_value(end));
  // The direction is applied last, yet start and end are read in the direction of the walk. Over
  // record numbers 1 to 10, start=8, end=3, backward=True yields 8, 7, 6, 5, 4, 3: a backward walk
  // needs the larger value as its start.
  return backward ? range.backward() : range;
}

// The order in which a walk goes: record numbers when key is None, else the named key. The same
// choice settles what a later start= means in rows(): a record number without a key, a key value
// with one.
vlr::Range range_of(vlr::Table& t, const py::object& key) {
  return key.is_none() ? t.records() : t.by_key(key.cast<std::string>());
}

// Parses the library's JSON text with Python's own json module, so the schema reaches the caller
// as plain dicts and lists. Each call builds a fresh object, and changing it does not alter the
// table.
py::object json_of(const std::string& text) { return py::module_::import("json").attr("loads")(text); }

std::uint32_t add_record(const TablePtr& t, const py::object& source, bool append) {
  // The library works on this C++ record, whatever form the source had: a Record, a mapping or a
  // sequence. A source that does not fit fails here, before the table is touched.
  vlr::Record r = t->record_of(source);
  const std::uint32_t number = t->add(r, append);
  // The number was given to the local record, so a Python Record passed as the source must be told
  // of it separately; without this line it would keep its old number, and a later put() or erase()
  // with it would miss the new row. Mappings and sequences have no place for a number and are left
  // alone. When add() throws, this line is not reached and the Record stays as it was.
  if (PyRecord* r = record_in(source)) r->record.set_number(number);
  return number;
}

// Turns a lookup that found nothing into None, so get() and find() do not raise for a missing
// record. A found one is moved, not copied, into its Python object.
py::object wrapped(const TablePtr& t, std::optional<vlr::Record> found) {
  if (!found) return py::none();
  return t->wrap(std::move(*found));
}

void erase_record(const TablePtr& t, const py::object& what) {
  // The right to write is checked first, so a read-only file fails before anything else happens.
  // before_change() then has to precede the erase itself: adds may be waiting in the file's batch,
  // and the Table docstring promises that they commit before any other change of the file. Put,
  // clear and build keep the same order.
  t->require_writing();
  t->before_change();
  if (const PyRecord* r = record_in(what)) {
    // The record is identified by the number it carries, which is 0 for one that was not added
    // yet.
    t->table().erase(r->record);
  } else if (py::isinstance<py::int_>(what) && !py::isinstance<py::bool_>(what)) {
    // Python's bool is a subclass of int, so without the second test erase(True) would delete
    // record 1. A number that does not fit 32 unsigned bits, such as -1, fails in the cast and
    // does not reach the table.
    t->table().erase(what.cast<std::uint32_t>());
  } else {
    throw py::type_error("erase takes a Record or a record number");
  }
}

// Answers the record inside the Python object, or raises TypeError with the name of the type that
// was passed. The result is a reference, not a copy, so the object has to outlive its use; a bound
// method's own argument does.
const PyRecord& record_arg(const py::handle& object) {
  if (const PyRecord* r = record_in(object)) return *r;
  throw py::type_error("a Record is needed, not " + std::string(py::str(object.get_type().attr("__name__"))));
}

// Adds the rows, committing once per batch outside a transaction; a row
// that fails leaves those before it committed.
std::size_t add_rows(const TablePtr& t, const py::iterable& rows, const std::optional<std::size_t>& batch) {
  t->require_writing();
  Session& session = *t->session();
  // The batch size belongs to the file, not to this call, so the old one is kept and put back on
  // both ways out. Setting the size also commits the adds that wait (see File.batch), and the
  // function relies on this at its start and at its end.
  const std::size_t kept = session.batch();
  if (batch) session.set_batch(*batch);
  std::size_t added = 0;
  try {
    // The rows may come from a generator, so one is taken and added at a time and the whole input
    // need not fit in memory. An exception raised by the generator itself comes out of this loop
    // as well, and is handled like a row that a field refuses.
    for (const py::handle& row : rows) {
      vlr::Record r = t->record_of(row);
      t->add(r, false);
      // Counted after the add returned, so a row that fails is not included.
      ++added;
    }
  } catch (...) {
    // Restoring the size commits the rows added before the failing one, which is what leaves them
    // in the table. The bare throw then passes the original exception on with its type, so Python
    // sees the same error that add() would raise.
    session.set_batch(kept);
    throw;
  }
  // This commits the last, partly filled batch as well as restoring the size. With batch=100 and
  // 250 rows, commits fall after rows 100 and 200, and the remaining 50 are committed here, before
  // the count is returned. It is therefore needed even when no batch argument was given.
  session.set_batch(kept);
  return added;
}

vlr::OpenOptions open_options(bool create, bool read_only, const std::string& share, const std::optional<std::string>& owner) {
  // Translates the keyword arguments of open() into the library's options. What is not assigned
  // here keeps the library's default.
  vlr::OpenOptions options;
  options.create = create;
  options.access = read_only ? vlr::Access::kReadOnly : vlr::Access::kReadWrite;
  // The module batches adds by its own rule (its batch argument), so the
  // library commits each add the module hands it.
  options.adds_per_commit = 1;
  // The names are compared exactly, so "Shared" is refused. An unknown name raises ValueError
  // instead of falling back to a sharing mode the caller did not ask for.
  if (share == "shared") {
    options.share = vlr::Share::kShared;
  } else if (share == "deny_write") {
    options.share = vlr::Share::kDenyWrite;
  } else if (share == "exclusive") {
    options.share = vlr::Share::kExclusive;
  } else {
    throw py::value_error("share is \"shared\", \"deny_write\" or \"exclusive\", not \"" + share + "\"");
  }
  // None leaves the option untouched, which is not the same as passing a password on.
  if (owner) options.owner = *owner;
  return options;
}

std::size_t batch_size(long long batch) {
  // The parameter is signed and wide on purpose: 0 and negative numbers arrive here and get a
  // clear ValueError. Converted to std::size_t unchecked, -1 would become an enormous batch that
  // never fills.
  if (batch < 1) throw py::value_error("batch is at least 1 (1: every add commits by itself)");
  return static_cast<std::size_t>(batch);
}

}  // namespace

PYBIND11_MODULE(_vellanor, m) {
  m.doc() = "Vellanor data files: tables with keys, memos, BLOBs and transactions (the compiled part of vellanor)";
  init_values();
  register_errors();

  // The settings last as long as this object does, and its destructor brings back the earlier
  // ones. It must stay a named local of the module function, so that it covers every def below.
  py::options options;
  options.disable_function_signatures();  // each docstring starts with its own

  // Record gets no py::class_ here. The functions below take it as a plain py::object and find the
  // C++ record in it with record_in(), which answers null for other objects.
  add_record_type(m);

  py::class_<Walk, std::shared_ptr<Walk>> walk(m, "Walk", R"(A walk through a table's records, one at a time, as an iterator.

Made by Table.records, Table.by_key and Table.rows. It reads one record per
step; the table may change between steps. Once the file closes, the next
step raises ClosedError.)");
  // A walk is its own iterator, so it can be gone through once: a second for loop over the same
  // Walk goes on where the first one stopped. Iterating the Table instead starts a new walk each
  // time.
  walk.def("__iter__", [](const std::shared_ptr<Walk>& w) { return w; }, "__iter__(self) -> Walk\n\nThe walk itself.")
      .def("__next__", [](Walk& w) {
        // next() hands over a new reference, or null at the end of the walk, which has to become
        // StopIteration for a for loop to finish.
        PyObject* next = w.next();
        if (next == nullptr) throw py::stop_iteration();
        // Takes over the reference that next() returned without raising its count. Borrowing it
        // instead would leak one object per step.
        return py::reinterpret_steal<py::object>(next);
      },
           "__next__(self) -> Any\n\nThe next record (a Record, or a tuple for Table.rows). Raises StopIteration at the end.");
  Walk::iterate_directly(walk);

  py::class_<StreamHandle, std::shared_ptr<StreamHandle>>(m, "Stream", R"(Changes of one table committed in groups while the stream lasts.

Made by Table.stream; a context manager: ``with table.stream(): ...``. While
it lasts, the table's changes commit in groups (after 5,000 changes, or
sooner when many pages wait) rather than one by one, and the rest when it
ends. The file is held for writing meanwhile, so other processes' changes
wait: end it soon.)")
      .def_property_readonly("active", &StreamHandle::active, "Whether the stream has not ended.")
      .def("end", &StreamHandle::end,
           "end(self) -> None\n\nCommits what waits and ends the stream; a second end does nothing.\n\n"
           "Raises vellanor.Error when the commit fails.")
      .def("__enter__", [](const std::shared_ptr<StreamHandle>& s) { return s; }, "__enter__(self) -> Stream")
      .def("__exit__", [](StreamHandle& s, const py::object&, const py::object&, const py::object&) {
        // Runs whether or not the block raised, so changes made before an exception are committed
        // too, unlike in a Transaction. A block that called end() itself is fine, since a second
        // end does nothing.
        s.end();
        // False tells Python not to swallow an exception raised in the block.
        return false;
      }, "__exit__(self, *exc: object) -> bool\n\nEnds the stream, committing what waits, however the block ends.");

  py::class_<TableHandle, TablePtr>(m, "Table", R"(An open table of a data file: its records read, written and walked.

Opened by File.table or File.create. ``len(table)`` is its record count and
``for rec in table`` walks it in record-number order.

Names as in the C++ library (vlr::Table): get, erase, records, by_key,
new_record, add, append, put, clear, stream, build. The older names stay:
``find(key, value)`` is ``get(key, value)`` and ``delete(what)`` is
``erase(what)``.

Adds outside a transaction commit in batches (File.batch, 1,000 by
default): they become durable and visible to other processes when the
batch is full, before any other change of the file, at File.flush and when
the file closes.)")
      .def("__repr__", [](const TablePtr& t) {
        // The path goes through Python's repr, which quotes it and escapes backslashes and
        // unprintable characters.
        return "<vellanor.Table " + t->name() + " of " + py::repr(py::str(t->session()->path())).cast<std::string>() + ">";
      })
      .def_property_readonly("name", &TableHandle::name, "The table's name as the file keeps it (upper case).")
      .def_property_readonly("schema", [](const TablePtr& t) { return json_of(t->table().schema().to_json()); },
                             "The table's schema, as a dict of the JSON form (docs/schema.md).")
      .def_property_readonly("field_names", [](const TablePtr& t) { return t->columns()->names(); },
                             "The field names in column order: the order of Table.rows' tuples and of list(record).")
      .def_property_readonly("file", [](const TablePtr& t) { return t->session(); }, "The File the table was opened from.")
      .def("__len__", [](const TablePtr& t) { return t->table().size(); }, "__len__(self) -> int\n\nThe number of records.")
      .def("entries", [](const TablePtr& t, const std::string& key) { return t->table().entries(key); }, py::arg("key"),
           "entries(self, key: str) -> int\n\nThe number of the key's entries. Raises KeyError for a key the table lacks.")
      .def("new_record", [](const TablePtr& t, const py::kwargs& values) {
        // The keyword arguments arrive as a dict and take the same way as a mapping given to
        // add(). Nothing is written: the record has no number until it is added.
        return t->wrap(t->record_of(values));
      }, "new_record(self, **values: Any) -> Record\n\n"
         "A cleared record of this table, with the fields given set: new_record(ID=1, NAME=\"Ada\").\n\n"
         "Raises KeyError for a name the table lacks, BadValueError for a value a field refuses.")
      .def("add", [](const TablePtr& t, const py::object& record) { return add_record(t, record, false); }, py::arg("record"),
           R"(add(self, record: Record | Mapping[str, Any] | Sequence[Any]) -> int

Adds a record: a Record, a mapping of field names to values, or a sequence
of values in column order. Answers the new record number, which a Record
takes. Outside a transaction the add joins the file's batch (File.batch).

Raises DuplicateKeyError when a unique key holds the value already,
BadValueError for a value a field refuses, ReadOnlyError for a file opened
for reading, LockedError when another process holds the file.)")
      .def("append", [](const TablePtr& t, const py::object& record) { return add_record(t, record, true); },
           py::arg("record"), R"(append(self, record: Record | Mapping[str, Any] | Sequence[Any]) -> int

Adds a record without entries in the keys: the fast way to load many
records, after which build() brings the keys up to date. Answers the new
record number. Raises as add does, except that no key refuses a value
until the build.)")
      .def("put", [](const TablePtr& t, const py::object& record) {
        // The argument is checked before before_change() runs, so passing something other than a
        // Record has no effect on the file.
        const PyRecord& r = record_arg(record);
        t->require_writing();
        t->before_change();
        t->table().put(r.record);
      }, py::arg("record"), R"(put(self, record: Record) -> None

Rewrites the record with the record's number (one read from this table).

Raises NotFoundError when the record is gone, DuplicateKeyError, BadValueError
for a record not added yet, ReadOnlyError, LockedError.)")
      .def("erase", &erase_record, py::arg("record"), R"(erase(self, record: Record | int) -> None

Deletes the record, given as a Record or a record number (delete is the
same). Raises NotFoundError when there is no such record, ReadOnlyError,
LockedError.)")
      .def("delete", &erase_record, py::arg("record"),
           "delete(self, record: Record | int) -> None\n\nThe same as erase (the name the module had first).")
      .def("clear", [](const TablePtr& t) {
        t->require_writing();
        t->before_change();
        t->table().clear();
      }, "clear(self) -> None\n\nDeletes every record. Raises ReadOnlyError, LockedError.")
      .def("get", [](const TablePtr& t, std::uint32_t number) { return wrapped(t, t->table().get(number)); },
           py::arg("number"))
      .def("get", [](const TablePtr& t, const std::string& key, const py::object& value) {
        // The two forms of get are told apart by their number of arguments: one is a record
        // number, two are a key and its value. key_value() turns a tuple into one part per
        // component, and a lookup needs them all.
        return wrapped(t, t->table().get(key, key_value(value)));
      }, py::arg("key"), py::arg("value"), R"(get(self, number: int) -> Record | None
get(self, key: str, value: Any) -> Record | None

The record with that record number, or the first whose key holds the value
(a tuple for a key of several components, every component given); None
when there is none.

Raises KeyError for a key the table lacks, BadValueError for a value the
key's fields refuse.)")
      .def("find", [](const TablePtr& t, const std::string& key, const py::object& value) {
        return wrapped(t, t->table().get(key, key_value(value)));
      }, py::arg("key"), py::arg("value"),
           "find(self, key: str, value: Any) -> Record | None\n\nThe same as get(key, value) (the name the module had first).")
      .def("records", [](const TablePtr& t, const py::object& start, const py::object& end, bool backward) {
        // The record-number walk has no prefix form, so None is passed for it. The final false
        // asks for Records; rows() passes true there to get tuples.
        return Walk::start(t, walk_of(t->table().records(), start, end, py::none(), backward), false);
      }, py::arg("start") = py::none(), py::arg("end") = py::none(), py::arg("backward") = false,
           R"(records(self, start: int | None = None, end: int | None = None, backward: bool = False) -> Walk

Walks the records in record-number order, from the record with the number
start (or the next; going backward, the one before) to the one numbered
end at the last, yielding Records.)")
      .def("by_key", [](const TablePtr& t, const std::string& key, const py::object& start, const py::object& end,
                        const py::object& prefix, bool backward) {
        return Walk::start(t, walk_of(t->table().by_key(key), start, end, prefix, backward), false);
      }, py::arg("key"), py::arg("start") = py::none(), py::arg("end") = py::none(), py::arg("prefix") = py::none(),
           py::arg("backward") = false,
           R"(by_key(self, key: str, start: Any = None, end: Any = None, prefix: Any = None, backward: bool = False) -> Walk

Walks the records in the key's order, from the first entry at or after
start (going backward: at or before it; a tuple gives several components,
the leading ones) up to and including the last entry at or before end (a
shorter value compares as a prefix of the key's, so end="London" takes
every Londoner), yielding Records. prefix= instead takes just the entries
that begin with it, its last text component beginning the entry's. Raises
KeyError for a key the table lacks, ValueError for prefix= with start= or
end=.)")
      .def("__iter__", [](const TablePtr& t) { return Walk::start(t, t->table().records(), false); },
           "__iter__(self) -> Walk\n\nWalks the records in record-number order.")
      .def("rows", [](const TablePtr& t, const py::object& key, const py::object& start, bool backward) {
        // No end is offered here; the caller stops the loop instead, which costs nothing as one
        // step is taken at a time.
        return Walk::start(t, walk_of(range_of(t->table(), key), start, py::none(), py::none(), backward), true);
      }, py::arg("key") = py::none(), py::arg("start") = py::none(), py::arg("backward") = false,
           R"(rows(self, key: str | None = None, start: Any = None, backward: bool = False) -> Walk

Walks the records as tuples of their values in column order
(Table.field_names): in record-number order, or in the key's order; start
and backward as for records and by_key. The fast way to read a table.)")
      .def("to_rows", [](const TablePtr& t, const py::object& key, bool tuples) {
        py::list rows;
        // The column order is looked up once and used for each record, so every tuple lines up
        // with Table.field_names.
        const Columns& columns = *t->columns();
        // The walk reads in runs, each under one reader-slot holding of a
        // shared file; no stream is needed for that.
        for (const vlr::Record& r : range_of(t->table(), key)) rows.append(tuples ? py::object(columns.row(r)) : columns.dict(r));
        return rows;
      }, py::arg("key") = py::none(), py::arg("tuples") = false,
           R"(to_rows(self, key: str | None = None, tuples: bool = False) -> list[dict[str, Any]] | list[tuple[Any, ...]]

Every record, in record-number order or in the key's order: as dicts of
field names to values, or with tuples=True as tuples in column order.)")
      .def("from_rows", [](const TablePtr& t, const py::iterable& rows, std::optional<long long> batch) {
        // The batch is checked before add_rows() starts, so batch=0 raises ValueError with no row
        // added. None is passed on as no value, which leaves the file's own batch size in force.
        return add_rows(t, rows, batch ? std::optional<std::size_t>(batch_size(*batch)) : std::nullopt);
      }, py::arg("rows"), py::arg("batch") = py::none(),
           R"(from_rows(self, rows: Iterable[Record | Mapping[str, Any] | Sequence[Any]], batch: int | None = None) -> int

Adds every row (as add takes them); answers how many. Outside a
transaction the rows commit once per batch (batch rows; by default the
file's batch, 1,000) and the last ones before it returns; batch=1 commits
each row by itself. A row that fails raises as add does and leaves the rows
before it added and committed.)")
      .def("stream", [](const TablePtr& t) { return StreamHandle::start(t); },
           R"(stream(self) -> Stream

Streams the table's changes: they commit in groups while the Stream lasts.
``with table.stream(): ...``. Raises RuntimeError when the table streams
already.)")
      .def("build", [](const TablePtr& t, const std::string& key, bool full, bool trim, const py::object& progress) {
        t->require_writing();
        t->before_change();
        vlr::BuildOptions options{.key = key, .full = full, .trim = trim, .progress = {}};
        if (!progress.is_none()) {
          // The callback is captured by value, so the lambda owns a reference to it for as long as
          // the build may call it.
          options.progress = [progress](const vlr::BuildProgress& p) {
            py::object answer = progress(p.percentage, p.records, p.done);
            // None has to be tested first, because converting it to bool gives false: a callback
            // that only prints and returns nothing would stop the build at its first report.
            // Otherwise the answer's truth counts, so both False and 0 stop it.
            return answer.is_none() || answer.cast<bool>();
          };
        }
        // A named local, so that it lasts until build() has returned or thrown. An unnamed
        // temporary would be gone before the build began.
        Session::CallingBack calling_back;
        t->table().build(options);
      }, py::arg("key") = "", py::arg("full") = false, py::arg("trim") = false, py::arg("progress") = py::none(),
           R"(build(self, key: str = "", full: bool = False, trim: bool = False, progress: Callable[[int, int, bool], bool | None] | None = None) -> None

Builds the keys from the records: each key (or the one named) from where
records were appended or a build stopped, or with full=True from the first
record; trim=True then cuts the data file at its logical end. progress, if
given, is called as progress(percentage, records, done) every 128 records
or so; answering False stops the build (vellanor.Error 93), which the next
build goes on from.

Raises DuplicateKeyError (with .key and .first_refused) when a unique key
meets a value twice: the other entries are built.)");

  py::class_<Session, SessionPtr>(m, "File", R"(An open data file: one file that holds any number of tables.

Made by vellanor.open. A context manager: ``with vellanor.open(path) as f:``
closes the file when the block ends. ``name in f`` tells whether it has a
table of that name.)")
      .def_property_readonly("path", &Session::path, "The completed name of the data file (\".VLR\" added when it had no extension).")
      .def_property_readonly("closed", &Session::closed, "Whether close() has been called.")
      .def_property_readonly("read_only", &Session::read_only, "Whether the file was opened with read_only=True.")
      .def_property("batch", &Session::batch, [](Session& s, long long batch) { s.set_batch(batch_size(batch)); },
                    "Adds outside a transaction commit once per this many (1,000 by default; 1: each by itself).\n"
                    "Setting it commits the adds that wait.")
      .def("tables", [](const Session& s) { return s.file().tables(); },
           "tables(self) -> list[str]\n\nThe names of the file's tables, in byte order.")
      .def("__contains__", [](const Session& s, const std::string& name) { return s.file().has_table(name); },
           "__contains__(self, name: str) -> bool\n\nWhether the file has a table of that name (case aside).")
      .def("table", [](const SessionPtr& s, const std::string& name) {
        // The handle is given its session, and track() tells the session of the handle. Closing
        // the file lets go of its tables, so a handle made without track() would escape that;
        // create() has to do the same.
        auto table = std::make_shared<TableHandle>(s, s->file().table(name));
        s->track(table);
        return table;
      }, py::arg("name"), R"(table(self, name: str) -> Table

Opens a table (its name case aside). Raises NotFoundError (a KeyError) when
the file has no such table, LockedError when another process holds it.)")
      .def("create", [](const SessionPtr& s, const std::string& name, const py::object& schema, bool replace) {
        // Writing is checked first, then the waiting adds are committed, so that they are in the
        // file before its set of tables changes.
        s->require_writing(name);
        s->flush();
        // A str is taken as JSON text already. Running it through dumps would only wrap it in
        // quotes and yield a JSON string where an object is needed. Anything else must be
        // something json can write out.
        const std::string text = py::isinstance<py::str>(schema)
                                     ? schema.cast<std::string>()
                                     : py::module_::import("json").attr("dumps")(schema).cast<std::string>();
        // from_json() runs before create() is entered, so a schema that cannot be read raises
        // while an existing table of that name is still there, even with replace=True.
        auto table = std::make_shared<TableHandle>(s, s->file().create(name, vlr::Schema::from_json(text), {.replace = replace}));
        s->track(table);
        return table;
      }, py::arg("name"), py::arg("schema"), py::arg("replace") = false,
           R"(create(self, name: str, schema: Mapping[str, Any] | str, replace: bool = False) -> Table

Creates a table from a schema (a dict of the JSON form, or its text;
docs/schema.md) and opens it; replace=True replaces a table of that name.

Raises BadValueError for a schema that does not hold together or that the
driver cannot take, vellanor.Error when the table exists, ReadOnlyError.)")
      .def("remove", [](Session& s, const std::string& name) {
        // The same order as in create(): a read-only file is refused first, and adds still waiting
        // in the batch are committed before the table goes.
        s.require_writing(name);
        s.flush();
        s.file().remove(name);
      }, py::arg("name"), R"(remove(self, name: str) -> None

Removes a table and everything in it (the file goes with its last table).
Raises NotFoundError when there is no such table, ReadOnlyError.)")
      .def("schema", [](const Session& s, const std::string& table) {
        // read_schema() takes its File by non-const reference, so it needs a named object of its
        // own to bind to.
        vlr::File file = s.file();
        return json_of(vlr::read_schema(file, table).to_json());
      }, py::arg("table"), "schema(self, table: str) -> dict[str, Any]\n\n"
                           "A table's stored schema, as a dict, without opening it. Raises NotFoundError.")
      .def("transaction", [](const SessionPtr& s) { return std::make_shared<TransactionHandle>(std::vector<SessionPtr>{s}); },
           "transaction(self) -> Transaction\n\nA transaction over this file: ``with f.transaction(): ...``.")
      .def("_batch_idle", &Session::batch_idle,
           "_batch_idle(self) -> float | None\n\nSeconds since the last add that waits in the batch; None when none waits.")
      .def("_flush_idle", &Session::flush_idle, py::arg("seconds"),
           "_flush_idle(self, seconds: float) -> None\n\nCommits the batch when no add came for that long.")
      .def("flush", &Session::flush,
           "flush(self) -> None\n\nCommits the adds that wait in the batch. Raises vellanor.Error when the commit fails.")
      .def("close", &Session::close, R"(close(self) -> None

Closes the file: rolls back a transaction it takes part in, commits the
adds that wait in the batch and what streams hold back, and lets go of its
tables, walks and streams, whose use then raises ClosedError (records
stay readable). A second close does nothing. Raises vellanor.Error when
a commit fails; the file is closed all the same.)")
      .def("__enter__", [](const SessionPtr& s) { (void)s->file(); return s; }, "__enter__(self) -> File")
      .def("__exit__", [](Session& s, const py::object&, const py::object&, const py::object&) {
        // Closes after an exception too, and closing commits the adds that wait: leaving the block
        // by an error does not undo them. Only a transaction still running is rolled back.
        s.close();
        return false;
      }, "__exit__(self, *exc: object) -> bool\n\nCloses the file, however the block ends.")
      .def("__repr__", [](const Session& s) {
        // Uses nothing but the path and the closed flag, so a closed file can still be printed.
        return "<vellanor.File " + py::repr(py::str(s.path())).cast<std::string>() + (s.closed() ? " closed>" : ">");
      });

  py::class_<TransactionHandle, std::shared_ptr<TransactionHandle>>(m, "Transaction",
      R"(Changes to one or several data files that commit together or not at all.

``with vellanor.Transaction(f1, f2):`` (or ``with f.transaction():``)
begins it; the block's end commits it, and an exception in the block rolls
it back. A process runs one transaction at a time. Closing one of its
files rolls it back.)")
      .def(py::init([](const py::args& files) {
        // The shared pointers keep the File objects alive for as long as the Transaction exists,
        // even if the program drops its own references. An argument that is not a File fails in
        // the cast, before a transaction is made.
        std::vector<SessionPtr> sessions;
        for (const py::handle& f : files) sessions.push_back(f.cast<SessionPtr>());
        return std::make_shared<TransactionHandle>(std::move(sessions));
      }), "__init__(self, *files: File) -> None\n\nA transaction over the files; it begins with the with block.")
      .def_property_readonly("active", &TransactionHandle::active, "Whether the transaction has begun and not ended.")
      .def("__enter__", [](const std::shared_ptr<TransactionHandle>& tx) {
        // When begin() throws, Python does not run the block and does not call __exit__, so there
        // is nothing to undo.
        tx->begin();
        return tx;
      }, "__enter__(self) -> Transaction\n\nBegins the transaction: the adds that wait in the files' batches commit first.\n\n"
         "Raises ReadOnlyError for a file opened for reading, RuntimeError when one runs already.")
      .def("__exit__", [](TransactionHandle& tx, const py::object& type, const py::object&, const py::object&) {
        // The transaction may have ended inside the block, by commit(), by rollback() or by the
        // closing of one of its files. There is nothing left to end then, and an exception from
        // the block still goes on.
        if (!tx.active()) return false;
        // The exception type is None exactly when the block ended without one. A failing commit
        // raises from here, out of the with statement.
        if (type.is_none()) {
          tx.commit();
        } else {
          tx.rollback();
        }
        return false;
      }, "__exit__(self, *exc: object) -> bool\n\nCommits, or rolls back when the block raised.")
      .def("commit", &TransactionHandle::commit,
           "commit(self) -> None\n\nCommits every change as one and ends the transaction. A commit that fails\n"
           "(vellanor.Error) has forgotten the changes, as a rollback does.")
      .def("rollback", &TransactionHandle::rollback, "rollback(self) -> None\n\nForgets every change and ends the transaction.");

  m.def("open", [](const std::string& path, bool create, bool read_only, const std::string& share,
                   const std::optional<std::string>& owner, long long batch) {
    // The share name and the batch size are both checked while the arguments are made ready, so a
    // wrong one raises ValueError before the file is opened or created.
    return Session::open(path, open_options(create, read_only, share, owner), batch_size(batch));
  }, py::arg("path"), py::arg("create") = false, py::arg("read_only") = false, py::arg("share") = "shared",
     py::arg("owner") = py::none(), py::arg("batch") = static_cast<long long>(kDefaultBatch),
     R"(open(path: str, create: bool = False, read_only: bool = False, share: str = "shared", owner: str | None = None, batch: int = 1000) -> File

Opens a data file (".VLR" is added when the name has no extension).

Args:
    path: the data file.
    create: the file may be missing; the first table created makes it.
    read_only: open for reading; every change raises ReadOnlyError.
    share: what other opens may do: "shared" (read and write),
        "deny_write" (read) or "exclusive" (nothing).
    owner: the owner password; a file created with one is enciphered.
    batch: adds outside a transaction commit once per this many; 1
        commits each add by itself.

Raises MissingFileError (a FileNotFoundError) when the file is missing and
create is not set, NotADataFileError for a file that is not a data file or
a wrong owner password, LockedError when another process holds the file
against this open, ReadOnlyError when the system does not let this process
write it, ValueError for a share or batch not listed.)");

  m.def("_open_files", &Session::open_sessions, "_open_files() -> list[File]\n\nThe files open in this process (for closing at exit).");
}

/*
 * Keeps open data files and what hangs on them (tables, walks, streams, transactions) in step with
 * the lifetimes Python gives them. A Session owns the library's file, and table handles go through
 * its file() check, where a closed file or an earlier failed idle commit surfaces. Adds outside an
 * explicit stream gather in one library stream per table, and Session::flush ends those together.
 * Walks and streams register with their session by weak pointer, so close() can settle them and
 * drop their library handles before the file goes. In a forked child, inherited() turns commits of
 * the parent's batches and streams into abandonment.
 */
#include "pyhandles.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "pyerrors.h"

namespace vellanor_python {
namespace {

// Every session the process opened, for closing at exit; expired entries
// are dropped as new ones come.
std::vector<std::weak_ptr<Session>>& all_sessions() {
  // Allocated once and never deleted, so the list is still usable while the process tears down its
  // statics. It holds weak pointers and so keeps no session open.
  static auto* sessions = new std::vector<std::weak_ptr<Session>>();
  return *sessions;
}

template <typename T>
void drop_expired(std::vector<std::weak_ptr<T>>& list) {
  list.erase(std::remove_if(list.begin(), list.end(), [](const std::weak_ptr<T>& p) { return p.expired(); }),
             list.end());
}

// Runs each step, then throws the first exception one of them threw.
template <typename List, typename Step>
void each_then_throw(const List& list, Step step) {
  // An item that throws does not stop the ones after it; later exceptions are dropped in favour of
  // the first. The lock keeps each item alive while its step runs.
  std::exception_ptr first;
  for (const auto& weak : list) {
    if (auto item = weak.lock()) {
      try {
        step(*item);
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace

std::shared_ptr<Session> Session::open(const std::string& path, vlr::OpenOptions options, std::size_t batch) {
  // Read before options is moved from; the catch needs it to tell a file that may not be written
  // from one that is locked.
  const bool writing = options.access == vlr::Access::kReadWrite;
  try {
    auto session = std::make_shared<Session>(vlr::File::open(path, std::move(options)), batch);
    drop_expired(all_sessions());
    all_sessions().push_back(session);
    return session;
  } catch (const vlr::Error& e) {
    raise_open_error(e, writing);
  }
}

std::vector<std::shared_ptr<Session>> Session::open_sessions() {
  // Strong pointers, so no session can go while the caller works through the list. Sessions
  // inherited over a fork are left out, as their batches belong to the parent.
  std::vector<std::shared_ptr<Session>> open;
  for (const auto& weak : all_sessions()) {
    auto session = weak.lock();
    if (session && !session->closed() && !session->inherited()) open.push_back(session);
  }
  return open;
}

// The path and access mode come from file_, since the parameter has been moved from by then; file_
// must therefore stay declared ahead of them. A batch size of 0 becomes 1, which commits every add
// by itself.
Session::Session(vlr::File file, std::size_t batch)
    : file_(std::move(file)),
      path_(file_->path()),
      read_only_(file_->options().access == vlr::Access::kReadOnly),
      opener_(::getpid()),
      batch_(std::max<std::size_t>(batch, 1)) {}

Session::~Session() {
  // Nothing Python can still reach holds a library handle of the file: the
  // tables' batches commit as their streams go, quietly.
  file_.reset();
}

// A fork copies opener_ unchanged while getpid() changes, so the two differ only in a child.
bool Session::inherited() const { return opener_ != ::getpid(); }

const vlr::File& Session::file() const {
  if (!file_) throw Refusal(Refusal::Kind::kClosed, "the data file is closed: " + path_, path_);
  // The exchange clears the stored error as it is thrown: it is reported once, and the next call
  // goes through.
  if (deferred_error_) std::rethrow_exception(std::exchange(deferred_error_, nullptr));
  return *file_;
}

void Session::require_writing(const std::string& table) const {
  (void)file();
  if (read_only_) {
    throw Refusal(Refusal::Kind::kReadOnly, "the data file is open for reading (read_only=True): " + path_, path_,
                  table);
  }
}

// The pending adds are committed under the old size; if that throws, the old size stays.
void Session::set_batch(std::size_t batch) {
  flush();
  batch_ = std::max<std::size_t>(batch, 1);
}

void Session::batch_joined(const std::shared_ptr<TableHandle>& table) { batched_.push_back(table); }

// With a batch of 3, the first add has the idle watcher take up the session, the second only
// renews the time, and the third flushes. The flush sets the count back to 0, so the next batch is
// watched anew. With a batch of 1 the first add flushes at once and nothing is watched. The count
// is shared by all tables of the session.
void Session::added() {
  last_add_ = std::chrono::steady_clock::now();
  if (++pending_ >= batch_) {
    flush();
  } else if (pending_ == 1) {
    py::module_::import("vellanor._idle").attr("watch")(py::cast(shared_from_this()));
  }
}

std::optional<double> Session::batch_idle() const {
  if (pending_ == 0 || !file_ || inherited()) return std::nullopt;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - last_add_).count();
}

// The add that filled the batch has long returned, so a failed commit is kept in deferred_error_
// for the next file() or close() to throw.
void Session::flush_idle(double seconds) {
  const std::optional<double> idle = batch_idle();
  if (!idle || *idle < seconds || depth_ > 0 || inherited()) return;
  try {
    flush();
  } catch (...) {
    deferred_error_ = std::current_exception();
  }
}

void Session::flush() {
  // The list and count are emptied before any stream ends, so a failing commit leaves no stale
  // batch behind to be ended again.
  std::vector<std::weak_ptr<TableHandle>> tables = std::move(batched_);
  batched_.clear();
  pending_ = 0;
  each_then_throw(tables, [](TableHandle& t) { t.end_batch(); });
}

void Session::track(const std::shared_ptr<Dependent>& dependent) {
  // Pruning waits until the list has doubled since the last time, which keeps its cost per call
  // small: 50 live entries after a prune set the next at 100, while 10 set it at 64.
  if (dependents_.size() >= prune_at_) {
    drop_expired(dependents_);
    prune_at_ = std::max<std::size_t>(64, 2 * dependents_.size());
  }
  dependents_.push_back(dependent);
}

// The order matters: roll back the transaction, commit or forget the batches, settle the
// dependents, drop their handles, and only then release the file. A failing step is remembered and
// the rest still run, so the file is released whatever happens; the error is thrown last. A second
// close does nothing.
void Session::close() {
  if (!file_) return;
  std::exception_ptr first = std::exchange(deferred_error_, nullptr);  // an idle batch's failed commit
  try {
    if (auto tx = transaction_.lock()) tx->rollback();
  } catch (...) {
    first = std::current_exception();
  }
  try {
    if (inherited()) {
      // A forked child's close forgets its parent's batch, as its exit does.
      for (const auto& weak : batched_) {
        if (auto t = weak.lock()) t->abandon_batch();
      }
      batched_.clear();
      pending_ = 0;
    } else {
      flush();
    }
  } catch (...) {
    if (!first) first = std::current_exception();
  }
  std::vector<std::weak_ptr<Dependent>> dependents = std::move(dependents_);
  dependents_.clear();
  try {
    each_then_throw(dependents, [](Dependent& d) { d.settle(); });
  } catch (...) {
    if (!first) first = std::current_exception();
  }
  // A separate pass, so that dependents whose settle() threw still give up their library handles.
  for (const auto& weak : dependents) {
    if (auto d = weak.lock()) d->let_go();
  }
  file_.reset();
  if (first) std::rethrow_exception(first);
}

TableHandle::TableHandle(std::shared_ptr<Session> session, vlr::Table table)
    : session_(std::move(session)),
      table_(std::move(table)),
      name_(table_->name()),
      columns_(std::make_shared<const Columns>(table_->new_record())) {}

TableHandle::~TableHandle() {
  if (session_->inherited()) abandon_batch();
}

void TableHandle::abandon_batch() {
  // A forked child leaves its parent's batch alone: the locks it was taken
  // under stayed with the parent, so the child must not commit it, as the
  // stream's end would. Kept, it is never ended.
  if (batch_) new vlr::Stream(std::move(*batch_));
  batch_.reset();
}

vlr::Table& TableHandle::table() {
  (void)session_->file();
  if (!table_) throw Refusal(Refusal::Kind::kClosed, "the data file is closed: " + session_->path(), session_->path(), name_);
  return *table_;
}

// A Record is returned as a copy; everything else fills a new record field by field. A sequence
// goes by column order and may be short: 3 values for 5 columns set the first 3 and leave the
// others as new_record() made them. Keys that are not strings are converted with str().
vlr::Record TableHandle::record_of(const py::handle& source) {
  if (const PyRecord* r = record_in(source)) return r->record;
  vlr::Record record = table().new_record();
  if (py::isinstance<py::dict>(source)) {
    for (auto item : py::reinterpret_borrow<py::dict>(source)) {
      set_field(record, py::str(item.first).cast<std::string>(), item.second);
    }
  } else if (py::hasattr(source, "keys")) {
    for (const py::handle& name : source.attr("keys")()) {
      set_field(record, py::str(name).cast<std::string>(), source[name]);
    }
  } else if (py::isinstance<py::tuple>(source) || py::isinstance<py::list>(source)) {
    py::sequence values = py::reinterpret_borrow<py::sequence>(source);
    const py::tuple& names = columns_->names();
    if (values.size() > names.size()) {
      throw Refusal(Refusal::Kind::kBadValue, "a row of " + std::to_string(values.size()) + " values; table " +
                                                  name_ + " has " + std::to_string(names.size()) + " columns");
    }
    for (std::size_t i = 0; i < values.size(); ++i) set_field(record, names[i].cast<std::string>(), values[i]);
  } else {
    throw py::type_error("a record is a Record, a mapping of field names to values, or a tuple of values");
  }
  return record;
}

// While batching, the table's first add opens its stream and joins the session's list, and later
// adds reuse it. Otherwise the batches of all the session's tables are committed first, so this
// add cannot overtake earlier ones. An add that throws is not counted.
std::uint32_t TableHandle::add(vlr::Record& record, bool append) {
  vlr::Table& t = table();
  require_writing();
  const bool batching = !streaming_ && session_->batching();
  if (batching && !batch_) {
    batch_.emplace(t.stream());
    session_->batch_joined(shared_from_this());
  } else if (!batching) {
    session_->flush();
  }
  const std::uint32_t number = append ? t.append(record) : t.add(record);
  if (batching) session_->added();
  return number;
}

void TableHandle::before_change() {
  (void)table();
  // Pending adds of every table go first, so the change that follows finds them committed.
  session_->flush();
}

void TableHandle::end_batch() {
  if (!batch_) return;
  // Taken out of batch_ before ending, so that if end() throws, the next add opens a fresh stream.
  vlr::Stream stream = std::move(*batch_);
  batch_.reset();
  stream.end();
}

void TableHandle::let_go() {
  batch_.reset();
  table_.reset();
}

Walk::Walk(std::shared_ptr<TableHandle> table, vlr::Range range, bool tuples)
    : table_(std::move(table)), range_(std::move(range)), tuples_(tuples) {}

std::shared_ptr<Walk> Walk::start(const std::shared_ptr<TableHandle>& table, vlr::Range range, bool tuples) {
  auto walk = std::make_shared<Walk>(table, std::move(range), tuples);
  table->session()->track(walk);
  return walk;
}

// Returning null with no Python error set is how an iterator says it is done. The iterator moves
// on at the start of the following call, not after a record is handed out: two records run as
// begin, advance, advance to the end. Once ended, further calls take the first branch.
PyObject* Walk::next() {
  if (!range_) {
    (void)table_->table();  // a ClosedError once the file closed
    return nullptr;
  }
  if (!started_) {
    it_ = range_->begin();
    started_ = true;
  } else if (!(it_ == std::default_sentinel)) {
    ++it_;
  }
  if (it_ == std::default_sentinel) {
    let_go();  // an ended walk holds nothing of the table
    return nullptr;
  }
  if (tuples_) return table_->columns()->row(*it_).release().ptr();
  return table_->wrap(*it_).release().ptr();
}

namespace {

// Called straight by the interpreter, so no C++ exception may leave it. An error that came from
// Python is put back as it was; others go through the registered translators.
PyObject* next_of_walk(PyObject* self) {
  try {
    // The Walk pybind11 holds in the instance: a class of one base keeps
    // it first, without a lookup of the type's pybind11 record.
    auto* instance = reinterpret_cast<py::detail::instance*>(self);
    void* walk = instance->simple_layout ? instance->simple_value_holder[0]
                                         : instance->get_value_and_holder().value_ptr();
    return static_cast<Walk*>(walk)->next();
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (...) {
    raise_in_python();
  }
  return nullptr;
}

}  // namespace

// Replaces the type's slot, bypassing pybind11's call dispatch and its argument checks. walk_type
// must therefore be the Python type bound to Walk, as next_of_walk casts without looking.
void Walk::iterate_directly(const py::handle& walk_type) {
  reinterpret_cast<PyTypeObject*>(walk_type.ptr())->tp_iternext = next_of_walk;
}

void Walk::let_go() {
  // The iterator goes before the range it was taken from.
  it_ = {};
  range_.reset();
}

StreamHandle::StreamHandle(std::shared_ptr<TableHandle> table) : table_(std::move(table)) {}

StreamHandle::~StreamHandle() {
  if (table_->session()->inherited()) abandon();
}

void StreamHandle::abandon() {
  if (stream_) new vlr::Stream(std::move(*stream_));
  stream_.reset();
}

void StreamHandle::settle() {
  if (table_->session()->inherited()) {
    abandon();
  } else {
    end();
  }
}

// The pending batches are committed before the stream opens. The streaming flag is set only once
// the stream exists, so a failure to open it leaves the table batching as before.
std::shared_ptr<StreamHandle> StreamHandle::start(const std::shared_ptr<TableHandle>& table) {
  if (table->streaming()) throw std::logic_error("table " + table->name() + " streams already");
  table->before_change();
  auto stream = std::make_shared<StreamHandle>(table);
  stream->stream_.emplace(table->table().stream());
  table->set_streaming(true);
  table->session()->track(stream);
  return stream;
}

void StreamHandle::end() {
  if (!stream_) return;
  // The handle is emptied and the flag cleared before end(), so the table is free for batches or a
  // new stream even if the commit throws.
  vlr::Stream stream = std::move(*stream_);
  stream_.reset();
  table_->set_streaming(false);
  stream.end();
}

void StreamHandle::let_go() {
  stream_.reset();
  table_->set_streaming(false);
}

TransactionHandle::TransactionHandle(std::vector<std::shared_ptr<Session>> sessions) : sessions_(std::move(sessions)) {
  if (sessions_.empty()) throw std::invalid_argument("a transaction needs at least one file");
}

TransactionHandle::~TransactionHandle() {
  // The library's transaction rolls back as it goes.
  for (const auto& s : sessions_) s->leave_transaction();
}

// Every session is checked and flushed before the library's transaction starts, and is entered
// only after it has. A closed or read-only file among them thus throws with no session inside a
// transaction, though the batches of those before it are already committed.
void TransactionHandle::begin() {
  if (tx_) throw std::logic_error("the transaction has begun already");
  std::vector<vlr::File> files;
  for (const auto& s : sessions_) {
    s->require_writing();
    s->flush();
    files.push_back(s->file());
  }
  tx_ = std::make_unique<vlr::Transaction>(files);
  for (const auto& s : sessions_) s->enter_transaction(shared_from_this());
}

void TransactionHandle::commit() {
  if (!tx_) throw std::logic_error("the transaction is not running");
  // A commit that fails has forgotten the changes: the transaction ends
  // either way.
  std::unique_ptr<vlr::Transaction> tx = std::move(tx_);
  // The sessions leave first, so none is still marked as in a transaction if the commit throws. tx
  // keeps the library's transaction alive past end(), which resets a tx_ already empty.
  end();
  tx->commit();
}

void TransactionHandle::rollback() {
  if (!tx_) throw std::logic_error("the transaction is not running");
  std::unique_ptr<vlr::Transaction> tx = std::move(tx_);
  end();
  tx->rollback();
}

void TransactionHandle::end() {
  tx_.reset();
  for (const auto& s : sessions_) s->leave_transaction();
}

}  // namespace vellanor_python

// The objects Python holds over the library's handles. A Session is one
// data file as the program opened it: whether it is still open, the batch
// of adds that waits for its commit, the transaction it takes part in, and
// every table, walk and stream to let go of when it closes. Tables, walks,
// streams and transactions hang on their sessions, so that closing a file
// really closes it, whatever Python objects still refer to it.
#pragma once

#include <pybind11/pybind11.h>

#include <vellanor/vellanor.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pyrecord.h"
#include "pyvalues.h"

namespace vellanor_python {

class Session;
class TableHandle;
class TransactionHandle;

// Adds outside a transaction commit once per this many, unless the program
// asks otherwise (open(batch=...)). A batch that waits holds the file for
// writing, and other processes wait for it, readers too: vellanor/_idle.py
// commits one that no add has followed for a moment.
constexpr std::size_t kDefaultBatch = 1000;

// Something that holds library handles of a session's file.
class Dependent {
 public:
  virtual ~Dependent() = default;
  // Commits what it holds back; may throw.
  virtual void settle() {}
  // Drops every library handle it holds.
  virtual void let_go() = 0;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  static std::shared_ptr<Session> open(const std::string& path, vlr::OpenOptions options, std::size_t batch);
  // Every session this process opened and has not closed, for closing at
  // exit: not those a forked child inherited, whose locks stayed with the
  // parent.
  static std::vector<std::shared_ptr<Session>> open_sessions();
  Session(vlr::File file, std::size_t batch);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The open file; a ClosedError once closed.
  const vlr::File& file() const;
  const std::string& path() const { return path_; }
  bool closed() const { return !file_; }
  // Whether this process is a forked child of the one that opened the file.
  bool inherited() const;
  bool read_only() const { return read_only_; }
  // A ReadOnlyError for a change through a file opened for reading.
  void require_writing(const std::string& table = {}) const;

  std::size_t batch() const { return batch_; }
  void set_batch(std::size_t batch);
  // Whether an add now joins the batch: batches of more than one add, and
  // no transaction running on the file.
  bool batching() const { return batch_ > 1 && !in_transaction(); }
  // A table's first add of a batch, and each add after.
  void batch_joined(const std::shared_ptr<TableHandle>& table);
  void added();
  // Commits the batch's adds now.
  void flush();
  // How long ago the batch's last add came, in seconds; nothing when no add
  // waits.
  std::optional<double> batch_idle() const;
  // Commits the batch when no add has come for `seconds`: from the thread
  // of vellanor/_idle.py, between two calls of the program. A failure is
  // kept for the program's next call on the file to raise.
  void flush_idle(double seconds);
  // While the library calls back into Python from inside the driver (a
  // build's progress), the driver is taken: an idle batch waits, since its
  // commit would wait for the driver while holding the interpreter's lock.
  class CallingBack {
   public:
    CallingBack() { ++depth_; }
    ~CallingBack() { --depth_; }
    CallingBack(const CallingBack&) = delete;
    CallingBack& operator=(const CallingBack&) = delete;
  };

  void track(const std::shared_ptr<Dependent>& dependent);
  bool in_transaction() const { return !transaction_.expired(); }
  void enter_transaction(const std::shared_ptr<TransactionHandle>& transaction) { transaction_ = transaction; }
  void leave_transaction() { transaction_.reset(); }

  // Rolls back a transaction the file takes part in, commits the batch and
  // what streams hold back, lets go of the tables, walks and streams, and
  // closes the file. A second close does nothing.
  void close();

 private:
  std::optional<vlr::File> file_;
  std::string path_;
  bool read_only_;
  int opener_;  // the process that opened it
  std::size_t batch_;
  std::size_t pending_ = 0;  // adds in the batch
  std::chrono::steady_clock::time_point last_add_;
  mutable std::exception_ptr deferred_error_;  // an idle batch's failed commit
  std::vector<std::weak_ptr<TableHandle>> batched_;  // tables with adds in the batch
  std::vector<std::weak_ptr<Dependent>> dependents_;
  std::size_t prune_at_ = 64;
  std::weak_ptr<TransactionHandle> transaction_;
  static inline int depth_ = 0;  // of CallingBack scopes; the interpreter's lock guards it
};

class TableHandle : public Dependent, public std::enable_shared_from_this<TableHandle> {
 public:
  TableHandle(std::shared_ptr<Session> session, vlr::Table table);
  ~TableHandle() override;
  TableHandle(const TableHandle&) = delete;
  TableHandle& operator=(const TableHandle&) = delete;

  const std::shared_ptr<Session>& session() const { return session_; }
  // The open table; a ClosedError once its file closed.
  vlr::Table& table();
  const std::string& name() const { return name_; }
  const std::shared_ptr<const Columns>& columns() const { return columns_; }
  // A new vellanor.Record of the table.
  py::object wrap(vlr::Record record) const { return make_record(PyRecord{std::move(record), columns_}); }
  // A record of this table from a Record, a mapping of names to values or a
  // sequence of values in column order.
  vlr::Record record_of(const py::handle& source);

  // Adds (or appends, without key entries), joining the batch when the
  // file batches; answers the record number.
  std::uint32_t add(vlr::Record& record, bool append);
  // Before any other change: the batch commits first, so that the change
  // commits by itself as it did before batches.
  void before_change();
  void require_writing() const { session_->require_writing(name_); }
  // The table streams for the program (Table.stream): its adds join no batch.
  void set_streaming(bool streaming) { streaming_ = streaming; }
  bool streaming() const { return streaming_; }

  void end_batch();
  // Forgets the batch without committing it (in a forked child).
  void abandon_batch();
  void settle() override { end_batch(); }
  void let_go() override;

 private:
  std::shared_ptr<Session> session_;
  std::optional<vlr::Table> table_;
  std::string name_;
  std::shared_ptr<const Columns> columns_;
  std::optional<vlr::Stream> batch_;  // while the table's adds wait in the batch
  bool streaming_ = false;
};

// A walk as a Python iterator: each step yields a Record, or a tuple of the
// record's values in column order.
class Walk : public Dependent {
 public:
  Walk(std::shared_ptr<TableHandle> table, vlr::Range range, bool tuples);
  static std::shared_ptr<Walk> start(const std::shared_ptr<TableHandle>& table, vlr::Range range, bool tuples);
  // The next record or row; nullptr at the end (a StopIteration not raised,
  // as iterators of the C API end).
  PyObject* next();
  // Makes Python's iteration call next() directly rather than through
  // pybind11's dispatch of __next__.
  static void iterate_directly(const py::handle& walk_type);
  void let_go() override;

 private:
  std::shared_ptr<TableHandle> table_;
  std::optional<vlr::Range> range_;
  vlr::Range::iterator it_;
  bool tuples_;
  bool started_ = false;
};

// A table's stream (Table.stream) as Python holds it.
class StreamHandle : public Dependent {
 public:
  explicit StreamHandle(std::shared_ptr<TableHandle> table);
  ~StreamHandle() override;
  StreamHandle(const StreamHandle&) = delete;
  StreamHandle& operator=(const StreamHandle&) = delete;
  static std::shared_ptr<StreamHandle> start(const std::shared_ptr<TableHandle>& table);
  bool active() const { return stream_.has_value(); }
  // Commits what waits; a second end does nothing.
  void end();
  void settle() override;
  void let_go() override;

 private:
  void abandon();  // in a forked child, as TableHandle::abandon_batch
  std::shared_ptr<TableHandle> table_;
  std::optional<vlr::Stream> stream_;
};

// A transaction over one or several files: begun by __enter__, committed
// when the block ends normally and rolled back when it raises.
class TransactionHandle : public std::enable_shared_from_this<TransactionHandle> {
 public:
  explicit TransactionHandle(std::vector<std::shared_ptr<Session>> sessions);
  ~TransactionHandle();
  bool active() const { return tx_ != nullptr; }
  void begin();
  void commit();
  void rollback();

 private:
  void end();  // the sessions leave it
  std::vector<std::shared_ptr<Session>> sessions_;
  std::unique_ptr<vlr::Transaction> tx_;
};

}  // namespace vellanor_python

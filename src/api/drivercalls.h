// The library's one road into the driver: every call runs as a program
// statement on a declared file (program::DeclaredFile), which calls the entry,
// while the process's driver lock is held. The driver keeps process-wide
// state it does not lock itself (its open files, its transaction group), so
// calls that change anything take the lock alone. Calls that only read a
// table of a file that is only being read take it shared with other such
// calls and run at once, on one data file as reading calls of it
// (pagefile/sharing.h), which share its reader slot and take turns only on
// its page cache's bookkeeping.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/operations.h"
#include "program/declare.h"
#include "vellanor/error.h"

namespace vlr::api {

class Statements;

// Held around every call into the driver; a thread may take it again, and
// a lock taken inside another keeps the outer one's kind. The outermost
// lock of a call first commits a waiting batch of adds (api/addbatch.h),
// unless the call is an add that joins it.
class DriverLock {
 public:
  // Alone in the process.
  DriverLock() : DriverLock(nullptr) {}
  explicit DriverLock(const Statements* joining_batch);
  // For calls that only read the table of reader: shared with other
  // threads' reading calls while the table's file is only being read and
  // no batch of adds waits; else alone.
  enum Reading { kReading };
  DriverLock(Reading, const Statements& reader);
  ~DriverLock();
  DriverLock(const DriverLock&) = delete;
  DriverLock& operator=(const DriverLock&) = delete;
};

// How many calls this thread has made into the driver, and other threads
// have made while alone in the process; a walk's records read ahead are
// good while it has not moved.
std::uint64_t driver_calls();

// The error a statement left, as the library reports it.
vlr::Error error_of(const program::Result& result, const std::string& file, const std::string& table);
vlr::Error error_of(int number, const std::string& file, const std::string& table);

// An open refused with access denied (5) although this process may read
// the file (and write it, when writing) was refused by another process's
// share mode: the error says so. Any other error comes back as it is.
vlr::Error explained_open_error(const vlr::Error& error, const std::string& path, bool writing);

// One declared table of a data file and the statements run on it.
class Statements {
 public:
  // Starts the driver on first use.
  Statements(const program::FileDeclaration& declaration, std::string file, std::string table);
  ~Statements();  // closes and detaches
  Statements(const Statements&) = delete;
  Statements& operator=(const Statements&) = delete;

  program::DeclaredFile& declared() { return *declared_; }
  const program::DeclaredFile& declared() const { return *declared_; }
  const std::string& file() const { return file_; }
  const std::string& table() const { return table_; }

  // Runs the operation; an error throws. Every way of running one below,
  // but run_quietly, first throws a batch's failed commit no caller has
  // seen yet (api/addbatch.h).
  program::Result run(host::Op operation, std::vector<std::string> strings = {},
                   std::vector<std::intptr_t> words = {});
  program::Result run_on_key(host::Op operation, int key, std::vector<std::string> strings = {},
                          std::vector<std::intptr_t> words = {});
  // The same, answering the error instead of throwing it.
  program::Result try_run(host::Op operation, std::vector<std::string> strings = {},
                       std::vector<std::intptr_t> words = {});
  program::Result try_run_on_key(host::Op operation, int key, std::vector<std::string> strings = {},
                              std::vector<std::intptr_t> words = {});

  // Runs the operation and answers its error, whatever failed before: for
  // destructors and for the batch's own commit.
  program::Result run_quietly(host::Op operation);

  [[noreturn]] void fail(const program::Result& result) const;

 private:
  std::unique_ptr<program::DeclaredFile> declared_;
  std::string file_;
  std::string table_;
};

// The host's access code for an open.
unsigned access_code(bool writing, int share);

}  // namespace vlr::api

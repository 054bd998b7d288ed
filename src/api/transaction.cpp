/*
 * Runs one driver transaction at a time for the process, over files that are open for writing. A
 * Transaction handle collects the shared states of its files and builds a State from them, whose
 * constructor marks the files and enlists their open tables. Commit and rollback each run a single
 * operation through the first member's statements, because the group is common to all members. The
 * handle gives up its State in the same call, which releases the files.
 */
#include "vellanor/transaction.h"

#include <stdexcept>

#include "api/drivercalls.h"
#include "api/filestate.h"
#include "api/tablestate.h"
#include "api/transactionstate.h"

namespace vlr::api {
namespace {

using host::Op;

// The driver has one transaction group for the process.
TransactionState* g_running = nullptr;

}  // namespace

TransactionState::TransactionState(std::vector<std::shared_ptr<vlr::File::State>> files) : files_(std::move(files)) {
  DriverLock lock;
  if (g_running != nullptr) throw std::logic_error("a transaction is already running in this process");
  for (const auto& file : files_) {
    if (!file->writing()) throw std::invalid_argument(file->path + " is open for reading");
  }
  g_running = this;
  for (const auto& file : files_) file->transaction = this;
  try {
    for (const auto& file : files_) {
      for (const std::weak_ptr<vlr::Table::State>& weak : file->tables) {
        if (std::shared_ptr<vlr::Table::State> table = weak.lock()) enlist(table);
      }
    }
  } catch (...) {
    // The destructor does not run when a constructor throws, so its work is done here by hand.
    // rollback takes DriverLock while this constructor still holds it, so the lock has to allow
    // nesting.
    rollback();
    for (const auto& file : files_) file->transaction = nullptr;
    g_running = nullptr;
    throw;
  }
}

TransactionState::~TransactionState() {
  DriverLock lock;
  for (const auto& file : files_) file->transaction = nullptr;
  if (g_running == this) g_running = nullptr;
}

void TransactionState::enlist(const std::shared_ptr<vlr::Table::State>& table) {
  table->statements->run(Op::kLogoutAdd);
  members_.push_back(table);
}

void TransactionState::commit() {
  DriverLock lock;
  if (members_.empty()) return;
  // The move empties the group even if the driver call throws, and the local vector keeps the
  // tables alive until that call is over.
  std::vector<std::shared_ptr<vlr::Table::State>> members = std::move(members_);
  members.front()->statements->run(Op::kCommit);
}

void TransactionState::rollback() {
  DriverLock lock;
  if (members_.empty()) return;
  std::vector<std::shared_ptr<vlr::Table::State>> members = std::move(members_);
  // Done before the driver call, so a throw there cannot skip it.
  for (const auto& member : members) member->current = 0;
  members.front()->statements->run(Op::kRollback);
}

}  // namespace vlr::api

namespace vlr {
inline namespace v1 {

Transaction::Transaction(const File& file) : Transaction({file}) {}

Transaction::Transaction(std::initializer_list<File> files) : Transaction(std::vector<File>(files)) {}

Transaction::Transaction(const std::vector<File>& files) {
  if (files.empty()) throw std::invalid_argument("a transaction needs at least one file");
  std::vector<std::shared_ptr<File::State>> states;
  for (const File& file : files) states.push_back(file.state());
  state_ = std::make_unique<State>(std::move(states));
}

Transaction::~Transaction() {
  if (state_ == nullptr) return;
  try {
    state_->rollback();
  } catch (...) {
    // A destructor does not throw; the group is empty either way.
  }
}

void Transaction::commit() {
  if (state_ == nullptr) throw std::logic_error("the transaction has ended");
  // Taking state_ first ends the handle even when the commit throws: a later call finds null, and
  // the destructor has nothing to roll back.
  std::unique_ptr<State> ending = std::move(state_);
  ending->commit();
}

void Transaction::rollback() {
  if (state_ == nullptr) throw std::logic_error("the transaction has ended");
  std::unique_ptr<State> ending = std::move(state_);
  ending->rollback();
}

}  // namespace v1
}  // namespace vlr

// The process's one transaction: the files it covers and the tables whose
// data files it has made members of the driver's transaction group. The
// tables are kept open until it ends, since closing a member would drop its
// waiting changes.
#pragma once

#include <memory>
#include <vector>

#include "vellanor/file.h"
#include "vellanor/table.h"
#include "vellanor/transaction.h"

namespace vlr::api {

class TransactionState {
 public:
  explicit TransactionState(std::vector<std::shared_ptr<vlr::File::State>> files);
  ~TransactionState();  // leaves the files
  TransactionState(const TransactionState&) = delete;
  TransactionState& operator=(const TransactionState&) = delete;

  // Makes the table's data file a member and begins its update.
  void enlist(const std::shared_ptr<vlr::Table::State>& table);
  void commit();
  void rollback();

 private:
  std::vector<std::shared_ptr<vlr::File::State>> files_;
  std::vector<std::shared_ptr<vlr::Table::State>> members_;
};

}  // namespace vlr::api

namespace vlr {
inline namespace v1 {

// What a Transaction handle holds.
struct Transaction::State : api::TransactionState {
  using api::TransactionState::TransactionState;
};

}  // namespace v1
}  // namespace vlr

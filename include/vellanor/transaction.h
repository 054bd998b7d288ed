// Changes to one or several data files that commit together or not at all.
// While a Transaction lives, every change to a table of its files waits for
// commit(); rollback(), or the destructor of a Transaction not committed,
// forgets them. A process has one transaction at a time.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include "vellanor/export.h"
#include "vellanor/file.h"

namespace vlr {
inline namespace v1 VLR_PUBLIC {

class Transaction {
 public:
  explicit Transaction(const File& file);
  Transaction(std::initializer_list<File> files);
  explicit Transaction(const std::vector<File>& files);
  ~Transaction();  // rolls back unless committed
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Commits every change as one. A commit that fails (vlr::Error) has
  // forgotten the changes, as a rollback does.
  void commit();
  void rollback();
  bool active() const { return state_ != nullptr; }

  struct State;  // the library's own

 private:
  std::unique_ptr<State> state_;
};

}  // namespace v1
}  // namespace vlr

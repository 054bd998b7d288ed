// The outcome of a sort: what finish() answers, and why next() stopped early.
#pragma once

namespace vlr::index {

enum class SortStatus : int {
  kOk = 0,
  kTooManyRuns = 1,  // more runs than the merge heap can hold
  kWriteError = 2,   // the temporary stream lost a write
  kReadError = 3,    // a run could not be read back whole
  kOutOfMemory = 4,  // an element, a reader or the heap could not be allocated
};

}  // namespace vlr::index

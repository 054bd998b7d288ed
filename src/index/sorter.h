// An external sort of any number of elements in a bounded amount of memory.
// Elements gather in memory as they come; whenever they take the run budget
// (a million bytes unless the owner gives more) they are sorted in one go
// and go out as one sorted run on a SpillStream, and finish() merges the
// runs through a heap of RunReaders. A sort that never reaches the budget
// never makes a stream: finish() sorts its elements in memory and next()
// hands them out in order.
//
// Use: add() any number of times, finish() once, next() until it answers
// nullptr (or stop early), then destroy. The sorter owns the elements it
// holds; an element from next() belongs to the caller, who frees it with the
// element type's release().
//
// The stream of runs is a sequence of runs from offset 0, with no header:
// each run is a 4-byte little-endian byte count n and then n bytes, the run's
// elements in ascending order as the element type writes them.
#pragma once

#include <cstdint>
#include <memory>

#include "index/elementheap.h"
#include "index/runreader.h"
#include "index/sortelementtype.h"
#include "index/sortstatus.h"
#include "index/spillstream.h"

namespace vlr::index {

class ExternalSorter {
 public:
  // By default a run is written once the elements held take this many bytes.
  static constexpr std::uint32_t kRunThreshold = 1000000;
  // The merge heap holds one reader per run.
  static constexpr std::uint32_t kMaxRuns = ElementHeap::kMaxSlots;

  // run_bytes is the run budget: the bytes of elements held before a run is
  // written; reader_buffer the buffer of each run's reader in the merge.
  explicit ExternalSorter(const SortElementType& type, std::uint32_t run_bytes = kRunThreshold,
                          std::uint32_t reader_buffer = RunReader::kBufferSize);
  ~ExternalSorter();
  ExternalSorter(const ExternalSorter&) = delete;
  ExternalSorter& operator=(const ExternalSorter&) = delete;

  // Takes the element and answers true. Answers false, leaving the element
  // with the caller, when memory runs out (the sort has then failed, see
  // status()) or after finish().
  bool add(void* element);
  // Writes the elements held as a run when they take the budget, as add()
  // would before taking the next element; answers false when that failed.
  // A caller that calls it before making its next element lets the run
  // leave every element of the type free (see FixedSizeElements).
  bool make_room();
  // Ends adding and prepares the merge. A lost write answers kWriteError
  // before any merging.
  SortStatus finish();
  // The next element in ascending order, or nullptr after the last one or
  // on a failure; status() tells which.
  void* next();
  SortStatus status() const { return status_; }

  std::uint32_t run_count() const { return run_count_; }
  std::uint32_t heap_bytes() const { return heap_bytes_; }
  std::uint32_t heap_size() const { return heap_.size(); }
  // The stream of runs, nullptr until the first run is written.
  const SpillStream* stream() const { return stream_.get(); }
  SpillStream* stream() { return stream_.get(); }

 private:
  // Orders run readers by their current elements.
  class ReaderOrder final : public ElementOrder {
   public:
    explicit ReaderOrder(const SortElementType& type) : type_(type) {}
    int compare(const void* a, const void* b) const override;

   private:
    const SortElementType& type_;
  };

  bool write_run();
  SortStatus start_merge();
  SortStatus open_run(std::uint32_t begin, std::uint32_t end);
  void release_reader(void* reader);

  const SortElementType& type_;
  ReaderOrder reader_order_;
  const std::uint32_t run_bytes_;
  const std::uint32_t reader_buffer_;
  // Before the merge the elements held, in no order (in order once finish()
  // sorted them in memory); during it the heap of run readers.
  ElementHeap heap_;
  bool merging_ = false;  // the heap holds run readers, not elements
  bool finished_ = false;
  std::uint32_t taken_ = 0;  // elements next() handed out of memory
  std::unique_ptr<SpillStream> stream_;
  std::uint32_t heap_bytes_ = 0;
  std::uint32_t run_count_ = 0;
  SortStatus status_ = SortStatus::kOk;
};

}  // namespace vlr::index

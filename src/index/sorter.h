// An external sort of any number of elements in about a million bytes of
// memory. Elements gather in a heap; whenever it holds a million bytes they
// go out, in order, as one sorted run on a SpillStream, and finish() merges
// the runs through a second heap of RunReaders. A sort that never reaches
// the threshold never makes a stream: its elements come straight out of the
// heap.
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
#include "index/sortelementtype.h"
#include "index/sortstatus.h"
#include "index/spillstream.h"

namespace build {

class ExternalSorter {
 public:
  // A run is written once the heap holds this many bytes of elements.
  static constexpr std::uint32_t kRunThreshold = 1000000;
  // The merge heap holds one reader per run.
  static constexpr std::uint32_t kMaxRuns = ElementHeap::kMaxSlots;

  explicit ExternalSorter(const SortElementType& type);
  ~ExternalSorter();
  ExternalSorter(const ExternalSorter&) = delete;
  ExternalSorter& operator=(const ExternalSorter&) = delete;

  // Takes the element and answers true. Answers false, leaving the element
  // with the caller, when memory runs out (the sort has then failed, see
  // status()) or after finish().
  bool add(void* element);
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
  ElementHeap heap_;
  bool merging_ = false;  // the heap holds run readers, not elements
  bool finished_ = false;
  std::unique_ptr<SpillStream> stream_;
  std::uint32_t heap_bytes_ = 0;
  std::uint32_t run_count_ = 0;
  SortStatus status_ = SortStatus::kOk;
};

}  // namespace build

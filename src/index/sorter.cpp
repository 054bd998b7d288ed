/*
 * Sorts elements that may not fit in memory by spilling sorted runs and merging them. add()
 * collects elements unsorted until the run is full, and write_run() then sorts and spills them
 * behind a length prefix. finish() must come before next(): it sorts in memory if nothing was
 * spilled, otherwise it writes the last run and opens a reader on each. heap_ holds elements first
 * and readers later, with merging_ telling which, and a failure kept in status_ ends both adding
 * and taking.
 */
#include "index/sorter.h"

#include <new>


namespace vlr::index {

namespace {

constexpr std::uint32_t kRunCountBytes = 4;

// Lowest byte first: 1000 (0x3E8) becomes E8 03 00 00.
void encode_run_count(std::uint32_t count, std::uint8_t* out) {
  for (std::uint32_t i = 0; i < kRunCountBytes; ++i) {
    out[i] = static_cast<std::uint8_t>(count >> (8 * i));
  }
}

std::uint32_t decode_run_count(const std::uint8_t* in) {
  return std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 |
         std::uint32_t{in[2]} << 16 | std::uint32_t{in[3]} << 24;
}

}  // namespace

// Both readers need a current element, so a reader enters the heap only after an advance() that
// delivered one.
int ExternalSorter::ReaderOrder::compare(const void* a, const void* b) const {
  return type_.compare(static_cast<const RunReader*>(a)->current(),
                       static_cast<const RunReader*>(b)->current());
}

ExternalSorter::ExternalSorter(const SortElementType& type, std::uint32_t run_bytes,
                               std::uint32_t reader_buffer)
    : type_(type), reader_order_(type), run_bytes_(run_bytes), reader_buffer_(reader_buffer), heap_(&type) {}

ExternalSorter::~ExternalSorter() {
  // Without a merge, the slots below taken_ were handed out by next() and belong to its caller.
  for (std::uint32_t slot = merging_ ? 0 : taken_; slot < heap_.size(); ++slot) {
    if (merging_) {
      release_reader(heap_.at(slot));
    } else {
      type_.release(heap_.at(slot));
    }
  }
  // The stream's destruction closes and deletes the temporary file.
}

void ExternalSorter::release_reader(void* reader) {
  auto* run = static_cast<RunReader*>(reader);
  if (run->current() != nullptr) type_.release(run->take_current());
  delete run;
}

bool ExternalSorter::add(void* element) {
  if (!make_room()) return false;
  // Every run is sorted in one go when it leaves, so the elements are not
  // kept in heap order meanwhile.
  if (!heap_.append(element)) {
    status_ = SortStatus::kOutOfMemory;
    return false;
  }
  heap_bytes_ += type_.size(element);
  return true;
}

bool ExternalSorter::make_room() {
  if (status_ != SortStatus::kOk || finished_) return false;
  // Tested before the new element is counted, so a run may pass the limit by its last element:
  // with a limit of 100 and elements of 40 bytes, the fourth add() spills 120.
  if (heap_.size() == ElementHeap::kMaxSlots || heap_bytes_ >= run_bytes_) return write_run();
  return true;
}

bool ExternalSorter::write_run() {
  if (heap_.empty()) return true;
  if (stream_ == nullptr) {
    stream_ = SpillStream::create();
    if (stream_ == nullptr) {
      status_ = SortStatus::kOutOfMemory;
      return false;
    }
  }
  std::uint8_t count[kRunCountBytes];
  // The prefix counts bytes, not elements. size() must match what write() produces, because
  // start_merge() finds the next run by it.
  encode_run_count(heap_bytes_, count);
  stream_->write(count, kRunCountBytes);
  void** elements = heap_.slots();
  type_.sort(elements, heap_.size());
  type_.write_and_release(elements, heap_.size(), *stream_);
  // The elements are already freed; left in the heap, they would be released again by the
  // destructor.
  heap_.forget_elements();
  heap_bytes_ = 0;
  ++run_count_;
  return true;
}

SortStatus ExternalSorter::finish() {
  if (finished_) return status_;
  finished_ = true;
  if (status_ != SortStatus::kOk) return status_;
  if (stream_ == nullptr) {
    type_.sort(heap_.slots(), heap_.size());
    return status_;
  }
  if (!write_run()) return status_;
  if (run_count_ > kMaxRuns) return status_ = SortStatus::kTooManyRuns;
  // The last buffered bytes must reach the file before the flag is trusted.
  stream_->flush();
  if (stream_->write_failed()) return status_ = SortStatus::kWriteError;
  return status_ = start_merge();
}

SortStatus ExternalSorter::start_merge() {
  heap_.clear();
  heap_.set_order(&reader_order_);
  // Set before the first reader is pushed, so that the destructor frees readers properly even if a
  // later run fails to open.
  merging_ = true;
  std::uint32_t offset = 0;
  for (std::uint32_t run = 0; run < run_count_; ++run) {
    std::uint8_t count[kRunCountBytes];
    if (!stream_->seek(offset) ||
        stream_->read(count, kRunCountBytes) != kRunCountBytes) {
      return SortStatus::kReadError;
    }
    // Added in 64 bits: at offset 0 a length of 4294967295 gives 4294967299, which would wrap to 3
    // in 32 bits and pass the check.
    std::uint64_t begin = std::uint64_t{offset} + kRunCountBytes;
    std::uint64_t end = begin + decode_run_count(count);
    if (end > SpillStream::kMaxContentSize) return SortStatus::kReadError;
    SortStatus opened = open_run(static_cast<std::uint32_t>(begin),
                                 static_cast<std::uint32_t>(end));
    if (opened != SortStatus::kOk) return opened;
    offset = static_cast<std::uint32_t>(end);
  }
  return SortStatus::kOk;
}

SortStatus ExternalSorter::open_run(std::uint32_t begin, std::uint32_t end) {
  auto* reader = new (std::nothrow) RunReader(*stream_, begin, end, reader_buffer_);
  if (reader == nullptr) return SortStatus::kOutOfMemory;
  SortStatus read = reader->advance(type_);
  // A run without elements yields kOk and no current element; its reader is dropped and the merge
  // goes on.
  if (read != SortStatus::kOk || reader->current() == nullptr) {
    delete reader;
    return read;
  }
  if (!heap_.push(reader)) {
    release_reader(reader);
    return SortStatus::kOutOfMemory;
  }
  return SortStatus::kOk;
}

void* ExternalSorter::next() {
  if (!finished_ || status_ != SortStatus::kOk) return nullptr;
  if (!merging_) {
    if (taken_ == heap_.size()) return nullptr;
    // Sorted elements lie scattered in memory: ask early for one soon due.
    constexpr std::uint32_t kPrefetchAhead = 16;
    if (taken_ + kPrefetchAhead < heap_.size()) __builtin_prefetch(heap_.at(taken_ + kPrefetchAhead));
    return heap_.at(taken_++);
  }
  // The reader with the smallest element leaves the heap, advances and is pushed back under its
  // new one. Runs {1, 4} and {2, 3} thus give 1 from the first, 2 and 3 from the second, then 4.
  auto* reader = static_cast<RunReader*>(heap_.pop());
  if (reader == nullptr) return nullptr;
  // The element is the smallest left even if its run fails from here on;
  // the failure shows at the next call.
  void* element = reader->take_current();
  SortStatus read = reader->advance(type_);
  if (read != SortStatus::kOk) {
    status_ = read;
    delete reader;
  } else if (reader->current() == nullptr) {
    delete reader;
  } else if (!heap_.push(reader)) {
    release_reader(reader);
    status_ = SortStatus::kOutOfMemory;
  }
  return element;
}

}  // namespace vlr::index

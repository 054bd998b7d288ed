/*
 * A binary min-heap of element pointers in one growing array, ordered by order_->compare. push
 * lifts a new element from the end, and pop refills the root with the last one. The heap frees its
 * array but not the elements in it.
 */
#include "build/elementheap.h"

#include <cstdlib>

namespace build {

ElementHeap::~ElementHeap() { std::free(slots_); }

void ElementHeap::clear() {
  std::free(slots_);
  slots_ = nullptr;
  count_ = 0;
  capacity_ = 0;
}

bool ElementHeap::grow() {
  if (capacity_ == kMaxSlots) return false;
  // Goes 0, 1, 3, 7, filling whole tree levels; 64 bits keep the doubling from wrapping before the
  // cap.
  std::uint64_t wanted = 2 * std::uint64_t{capacity_} + 1;
  std::uint32_t slots = wanted > kMaxSlots ? kMaxSlots
                                           : static_cast<std::uint32_t>(wanted);
  void* grown = std::realloc(slots_, std::size_t{slots} * sizeof(void*));
  if (grown == nullptr) return false;
  slots_ = static_cast<void**>(grown);
  capacity_ = slots;
  return true;
}

bool ElementHeap::push(void* element) {
  if (count_ == capacity_ && !grow()) return false;
  // Moves up only past parents it is strictly less than, so an equal element
  // stays below the one already there.
  std::uint32_t slot = count_++;
  while (slot > 0) {
    std::uint32_t parent = (slot - 1) / 2;
    if (order_->compare(element, slots_[parent]) >= 0) break;
    slots_[slot] = slots_[parent];
    slot = parent;
  }
  slots_[slot] = element;
  return true;
}

void* ElementHeap::pop() {
  if (count_ == 0) return nullptr;
  void* top = slots_[0];
  if (--count_ == 0) return top;
  void* moving = slots_[count_];
  std::uint32_t slot = 0;
  // Sinks the gap from the root: with 2, 5, 3, 9, popping 2 moves 3 up and puts 9 in slot 2.
  for (;;) {
    std::uint32_t child = 2 * slot + 1;
    if (child >= count_) break;
    std::uint32_t right = child + 1;
    if (right < count_ && order_->compare(slots_[right], slots_[child]) < 0) {
      child = right;
    }
    if (order_->compare(moving, slots_[child]) <= 0) break;
    slots_[slot] = slots_[child];
    slot = child;
  }
  slots_[slot] = moving;
  return top;
}

}  // namespace build

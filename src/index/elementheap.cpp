#include "index/elementheap.h"

#include <cstdlib>

namespace vlr::index {

ElementHeap::~ElementHeap() { std::free(slots_); }

void ElementHeap::clear() {
  std::free(slots_);
  slots_ = nullptr;
  count_ = 0;
  capacity_ = 0;
}

bool ElementHeap::grow() {
  if (capacity_ == kMaxSlots) return false;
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

bool ElementHeap::append(void* element) {
  if (count_ == capacity_ && !grow()) return false;
  slots_[count_++] = element;
  return true;
}

void ElementHeap::prefetch_children_of_children(std::uint32_t slot) const {
  // The elements of a large heap lie scattered in memory and every level of
  // a pop waits for two of them; asking early for the four the next level
  // may compare hides most of that wait.
  std::uint64_t first = 4 * std::uint64_t{slot} + 3;
  if (first + 3 >= count_) return;
  for (std::uint64_t k = first; k < first + 4; ++k) __builtin_prefetch(slots_[k]);
}

void* ElementHeap::pop() {
  if (count_ == 0) return nullptr;
  void* top = slots_[0];
  if (--count_ == 0) return top;
  void* moving = slots_[count_];
  std::uint32_t slot = 0;
  for (;;) {
    std::uint32_t child = 2 * slot + 1;
    if (child >= count_) break;
    prefetch_children_of_children(slot);
    // Written as an addition so the unpredictable choice costs no branch.
    if (child + 1 < count_) {
      child += order_->compare(slots_[child + 1], slots_[child]) < 0 ? 1 : 0;
    }
    if (order_->compare(moving, slots_[child]) <= 0) break;
    slots_[slot] = slots_[child];
    slot = child;
  }
  slots_[slot] = moving;
  return top;
}

}  // namespace vlr::index

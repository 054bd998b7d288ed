// A binary min-heap of element addresses. Elements are never copied: the heap
// orders pointers and compares through an ElementOrder, so the same heap
// serves sort elements and, during a merge, the readers of sorted runs.
#pragma once

#include <cstdint>

namespace vlr::index {

class ElementOrder {
 public:
  // Negative, 0 or positive as a sorts before, with or after b.
  virtual int compare(const void* a, const void* b) const = 0;

 protected:
  ~ElementOrder() = default;
};

class ElementHeap {
 public:
  // The most slots the array may have: it must stay addressable with 4-byte
  // slots in a 32-bit address space.
  static constexpr std::uint32_t kMaxSlots = 0x3FFFFFE6;

  explicit ElementHeap(const ElementOrder* order) : order_(order) {}
  ~ElementHeap();
  ElementHeap(const ElementHeap&) = delete;
  ElementHeap& operator=(const ElementHeap&) = delete;

  // Answers false, leaving the heap unchanged, when the heap is full or its
  // array cannot grow.
  bool push(void* element);
  // Adds the element at the end without ordering it, for a caller that takes
  // every element at once through slots() and never pops. Answers false as
  // push() does.
  bool append(void* element);
  // The smallest element, or nullptr when the heap is empty.
  void* pop();

  // Frees the array and empties the heap, leaving the elements to the caller.
  void clear();
  // The slots in array order, for a caller that takes every element at once
  // (then forget_elements(), which keeps the array for the next ones).
  void** slots() { return slots_; }
  void forget_elements() { count_ = 0; }
  void set_order(const ElementOrder* order) { order_ = order; }

  std::uint32_t size() const { return count_; }
  std::uint32_t capacity() const { return capacity_; }
  bool empty() const { return count_ == 0; }
  void* at(std::uint32_t slot) const { return slots_[slot]; }

 private:
  bool grow();
  void prefetch_children_of_children(std::uint32_t slot) const;

  const ElementOrder* order_;
  std::uint32_t count_ = 0;
  std::uint32_t capacity_ = 0;
  void** slots_ = nullptr;
};

}  // namespace vlr::index

// The host's hash table of keyed objects. A table is made with its number of
// buckets, the size of its keys and the class of its elements: it makes each
// element itself, through the class, when a key is added, and destroys it
// when the key is deleted or the table goes. Elements are polymorphic objects
// from the host's allocator; their destructor is the class's destroy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

constexpr std::size_t kHashKeyMax = 16;

class HashElement {
 public:
  virtual ~HashElement() = default;
  HashElement(const HashElement&) = delete;
  HashElement& operator=(const HashElement&) = delete;

  // Elements live in the host's allocator; a failed allocation gives nullptr.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  const std::uint8_t* key() const { return key_; }
  std::size_t key_size() const { return key_size_; }

 protected:
  // The key is copied; at most kHashKeyMax bytes of it count.
  HashElement(const void* key, std::size_t size);

 private:
  friend class HashTable;
  std::uint8_t key_[kHashKeyMax] = {};
  std::size_t key_size_ = 0;
  HashElement* next_ = nullptr;
};

// The element class: makes the element for a key, or answers nullptr when
// memory runs out.
using HashElementClass = HashElement* (*)(const void* key, std::size_t size);

// Not locked: a table shared between threads is guarded by its owner.
class HashTable {
 public:
  // key_size is at most kHashKeyMax.
  HashTable(std::size_t buckets, std::size_t key_size, HashElementClass element_class);
  ~HashTable();
  HashTable(const HashTable&) = delete;
  HashTable& operator=(const HashTable&) = delete;

  // The element of key, made through the element class when there is none;
  // nullptr when it cannot be made.
  HashElement* HAdd(const void* key);
  // The element of key, or nullptr.
  HashElement* HFind(const void* key) const;
  // Destroys the element of key; false when there is none.
  bool HDelete(const void* key);

  std::size_t size() const { return size_; }

 private:
  std::size_t bucket_of(const void* key) const;
  HashElement** link_to(const void* key) const;

  std::vector<HashElement*> buckets_;
  std::size_t key_size_;
  HashElementClass element_class_;
  std::size_t size_ = 0;
};

}  // namespace host

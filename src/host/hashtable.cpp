#include "host/hashtable.h"

#include <cstring>

#include "host/alloc.h"

namespace host {

void* HashElement::operator new(std::size_t size) noexcept { return host::allocate(size); }

void HashElement::operator delete(void* block) noexcept { host::release(block); }

HashElement::HashElement(const void* key, std::size_t size)
    : key_size_(size < kHashKeyMax ? size : kHashKeyMax) {
  std::memcpy(key_, key, key_size_);
}

// Zero buckets become one, because bucket_of takes the hash modulo the count.
HashTable::HashTable(std::size_t buckets, std::size_t key_size, HashElementClass element_class)
    : buckets_(buckets == 0 ? 1 : buckets, nullptr),
      key_size_(key_size < kHashKeyMax ? key_size : kHashKeyMax),
      element_class_(element_class) {}

HashTable::~HashTable() {
  for (HashElement*& head : buckets_) {
    while (head != nullptr) {
      HashElement* element = head;
      head = element->next_;
      delete element;
    }
  }
}

// FNV-1a over the key's bytes.
std::size_t HashTable::bucket_of(const void* key) const {
  std::uint32_t hash = 2166136261u;
  const auto* bytes = static_cast<const std::uint8_t*>(key);
  for (std::size_t i = 0; i < key_size_; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash % buckets_.size();
}

HashElement** HashTable::link_to(const void* key) const {
  // Answers the address of the pointer that leads to the match, or of the null pointer ending the
  // chain. HAdd can therefore append and HDelete unhook through it, with no special case for the
  // head.
  auto* link = const_cast<HashElement**>(&buckets_[bucket_of(key)]);
  while (*link != nullptr && std::memcmp((*link)->key_, key, key_size_) != 0) link = &(*link)->next_;
  return link;
}

HashElement* HashTable::HAdd(const void* key) {
  HashElement** link = link_to(key);
  if (*link != nullptr) return *link;
  HashElement* element = element_class_(key, key_size_);
  if (element == nullptr) return nullptr;
  *link = element;
  ++size_;
  return element;
}

HashElement* HashTable::HFind(const void* key) const { return *link_to(key); }

bool HashTable::HDelete(const void* key) {
  HashElement** link = link_to(key);
  HashElement* element = *link;
  if (element == nullptr) return false;
  *link = element->next_;
  --size_;
  delete element;
  return true;
}

}  // namespace host

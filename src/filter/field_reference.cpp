#include "filter/field_reference.h"

#include "host/alloc.h"

const void* Hst$AddressUfo(const Ufo* field) {
  if (field == nullptr) return nullptr;
  // Integer arithmetic: the address may lie outside the buffer, and only the
  // resolver's check tells.
  return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(field->record) +
                                       static_cast<std::uintptr_t>(static_cast<std::intptr_t>(field->offset)));
}

void Hst$FreeUfo(Ufo* field) { host::release(field); }

namespace filter {

int address_in_buffer(const void* address, const void* start, std::int32_t length) {
  if (length <= 0) return 0;
  const std::uintptr_t distance = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(start);
  return distance < static_cast<std::uintptr_t>(length) ? 1 : 0;
}

}  // namespace filter

// Field references ("Ufo"s): what resolving a label of an expression against
// a declared file gives: one element of one field, where it lies in the
// file's record buffer and how to read it. The caller of an expression
// service supplies a FieldResolver that decides whether a reference may be
// used and releases it when the expression is done with it.
#pragma once

#include <cstdint>

struct Ufo {
  const std::uint8_t* record;  // the record buffer of the declared file
  std::int32_t record_length;
  std::int32_t offset;         // of the element in the record
  std::int32_t size;           // the bytes evaluation reads
  std::uint8_t type;           // host type code (host/recordlayout.h)
  std::uint8_t decimals;       // of a packed decimal
  std::int32_t item;           // the field's item number in the record layout
};

// Where the field reference lies: the record buffer's address plus its
// offset. The address may lie outside the buffer when the layout and the
// record length disagree; a resolver's check is what refuses it.
const void* Hst$AddressUfo(const Ufo* field);
// Frees a field reference; nullptr is allowed.
void Hst$FreeUfo(Ufo* field);

namespace filter {

// The operations the expression services call on the caller's behalf while
// they resolve field references, in slot order. The services never delete a
// resolver; it must outlive every expression annotated with it.
class FieldResolver {
 public:
  // Slot 0: 1 when the field reference may be used, 0 to refuse it. A
  // refused reference is released at once and the annotation fails.
  virtual int check_field(const Ufo* field) = 0;
  // Slots 1 and 2: annotation with this resolver begins and ends (after its
  // last check, whether it succeeded or not).
  virtual void begin_annotation() {}
  virtual void end_annotation() {}
  // Slot 3: the expression no longer needs the reference (normally
  // Hst$FreeUfo).
  virtual void release_field(Ufo* field) = 0;

 protected:
  ~FieldResolver() = default;
};

// The check most resolvers make: 1 when address lies inside the buffer of
// length bytes that starts at start (address − start, taken unsigned, is
// less than length), else 0.
int address_in_buffer(const void* address, const void* start, std::int32_t length);

}  // namespace filter

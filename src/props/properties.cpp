/*
 * Routes a property request to a field, a memo or the file itself. The sign of the index counts
 * only together with the number, so a file property still reaches the file whatever index comes
 * with it. Once a request is taken as one for a field or memo it never falls back to the file,
 * even when the index names none.
 */
#include "props/properties.h"

#include <limits>

#include "props/fieldproperties.h"
#include "props/fileproperties.h"
#include "props/propertytext.h"
#include "tables/memos.h"

namespace vlr::props {
namespace {

host::FieldDescriptor* field_at(host::OpenTable& t, std::int32_t index) {
  if (index < 1 || index > t.field_count || t.fields == nullptr) return nullptr;
  return &t.fields[index - 1];
}

// The memo that is not a BLOB, counted from the end: -1 the last of them.
host::MemoDescriptor* memo_from_end(host::OpenTable& t, std::int32_t index) {
  // Widened before the sign is turned, since the smallest 32-bit number has no positive
  // counterpart. With memo, BLOB, memo and index -2, wanted starts at 2, falls to 1 at the last
  // memo, passes over the BLOB and reaches 0 at the first.
  std::int64_t wanted = -static_cast<std::int64_t>(index);
  for (int m = t.memo_count - 1; m >= 0; --m) {
    if (tables::is_blob(t.memos[m])) continue;
    if (--wanted == 0) return &t.memos[m];
  }
  return nullptr;
}

}  // namespace

int property_number(std::string_view text) {
  const std::int64_t number = leading_decimal(text);
  // A number outside int becomes 0 instead of being cut down to some other property's number.
  if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(number);
}

std::optional<std::string> read_property(host::OpenTable& t, int number, std::int32_t index) {
  if (index >= 1 && is_field_property(number)) {
    const host::FieldDescriptor* field = field_at(t, index);
    return field == nullptr ? std::string() : read_field_property(*field, number);
  }
  if (index < 0 && is_memo_property(number)) {
    const host::MemoDescriptor* memo = memo_from_end(t, index);
    return memo == nullptr ? std::string() : read_memo_property(*memo, number);
  }
  return read_file_property(t, number, index);
}

host::HostError set_property(host::OpenTable& t, int number, std::int32_t index, std::string_view value) {
  if (index >= 1 && is_field_property(number)) {
    if (host::FieldDescriptor* field = field_at(t, index)) set_field_property(*field, number, value);
    return host::HostError::kNone;
  }
  if (index < 0 && is_memo_property(number)) {
    if (host::MemoDescriptor* memo = memo_from_end(t, index)) set_memo_property(*memo, number, value);
    return host::HostError::kNone;
  }
  return set_file_property(t, number, value);
}

}  // namespace vlr::props

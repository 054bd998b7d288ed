#include "tables/blobslices.h"

#include <algorithm>
#include <string>

#include "host/strings.h"
#include "tables/memos.h"
#include "tables/opentable.h"

namespace vlr::tables {
namespace {

// A number that names no BLOB is an operation the table does not support.
constexpr HostError kNotABlob = HostError::kNotSupported;

void discard_popped_string() {
  HostText text = Hst$PopTemp();
  Hst$freestr(text.address);
}

}  // namespace

MemoState* find_blob(Table& table, int blob) {
  // The range is tested before the descriptor is looked up, which counts from 0: BLOB 1 is
  // descriptor 0.
  if (blob < 1 || blob > table.memo_count() || !table.has_memo_states()) return nullptr;
  return is_blob(table.memo_descriptor(blob - 1)) ? &table.memo(blob - 1) : nullptr;
}

HostError blob_get_slice(Table& table, int blob, std::int64_t first, std::int64_t last) {
  MemoState* state = find_blob(table, blob);
  if (state == nullptr) return kNotABlob;
  state->touched = true;
  std::int64_t count = 0;
  // Both ends are inclusive. With length 10, slice 8 to 20 gives min(13, 2) = 2 bytes; a negative,
  // reversed or too late start leaves count at 0, and an empty string is pushed.
  if (first >= 0 && last >= first && first < state->length) {
    count = std::min<std::int64_t>(last - first + 1, state->length - first);
  }
  const char* from = count > 0 ? reinterpret_cast<const char*>(state->address + first) : "";
  Hst$PushString(from, static_cast<std::int32_t>(count));
  return HostError::kNone;
}

HostError blob_put_slice(Table& table, int blob, std::int64_t first, std::int64_t last) {
  MemoState* state = find_blob(table, blob);
  if (state == nullptr) return kNotABlob;
  if (first < 0) first = 0;
  // Words as large as the host likes must not overflow the sums: bounded
  // just above what a BLOB can hold, a slice reaching beyond it still ends
  // beyond it, and the resize refuses it.
  constexpr std::int64_t kBound = std::int64_t{kMaxStoredMemoBytes} + 1;
  const std::int64_t count = last < first ? 0 : std::min(last - first, kBound) + 1;
  const std::int64_t end = std::min(first, kBound) + count;
  if (end > state->length) {
    const std::uint32_t old_length = state->length;
    if (HostError error = resize_blob(*state, static_cast<std::uint64_t>(end));
        error != HostError::kNone) {
      discard_popped_string();  // the slice is refused whole, its text included
      return error;
    }
    // Bytes between the old end and the slice read as zeros, not as old memory.
    if (first > old_length) std::fill(state->address + old_length, state->address + first, std::uint8_t{0});
  }
  if (count == 0) {
    discard_popped_string();
    return HostError::kNone;
  }
  Hst$PopString(reinterpret_cast<char*>(state->address + first), static_cast<std::int32_t>(count));
  return HostError::kNone;
}

HostError blob_size(Table& table, int blob, std::uint32_t& size) {
  MemoState* state = find_blob(table, blob);
  if (state == nullptr) return kNotABlob;
  size = state->length;
  return HostError::kNone;
}

}  // namespace vlr::tables

#include "props/blobproperties.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/globalblocks.h"
#include "platform/win32.h"
#include "props/propertytext.h"
#include "tables/blobslices.h"
#include "tables/memos.h"
#include "tables/opentable.h"

namespace vlr::props {
namespace {

using host::HostError;

constexpr int kTouched = 31899;
constexpr int kSize = 31929;
constexpr int kHandle = 31894;

HostError resize_keeping(tables::MemoState& blob, std::uint64_t size) {
  const std::uint32_t old_length = blob.length;
  if (HostError error = tables::resize_blob(blob, size); error != HostError::kNone) {
    return error;
  }
  if (blob.length > old_length) std::fill(blob.address + old_length, blob.address + blob.length, std::uint8_t{0});
  return HostError::kNone;
}

// The block named by a handle's number, or nullptr when it names none.
platform::HGLOBAL live_block(std::uint64_t number) {
  // Matters where pointers are narrower than 64 bits: a cut-off number could otherwise match some
  // live block.
  if (number > std::numeric_limits<std::uintptr_t>::max()) return nullptr;
  return platform::live_global_block(static_cast<std::uintptr_t>(number));
}

// The source block's bytes become the BLOB's (none: the BLOB is emptied).
// The BLOB's own block is its content already: copying it onto itself
// would read it after the resize moved it.
HostError copy_block(tables::MemoState& blob, platform::HGLOBAL source) {
  if (source == nullptr) return tables::resize_blob(blob, 0);
  if (source == blob.block) return HostError::kNone;
  const std::size_t size = platform::GlobalSize(source);
  if (HostError error = tables::resize_blob(blob, size); error != HostError::kNone) {
    return error;
  }
  if (size == 0) return HostError::kNone;
  const void* bytes = platform::GlobalLock(source);
  if (bytes != nullptr) std::memcpy(blob.address, bytes, size);
  platform::GlobalUnlock(source);
  return HostError::kNone;
}

}  // namespace

HostError set_blob_property(tables::Table& table, int blob, int number, std::string_view value) {
  tables::MemoState* state = tables::find_blob(table, blob);
  if (state == nullptr) return HostError::kNotSupported;
  if (number != kSize && number != kHandle) return HostError::kNone;
  const std::uint64_t v = digits_of(value);
  if (number == kSize) {
    state->touched = true;
    return resize_keeping(*state, v);
  }
  platform::HGLOBAL source = v == 0 ? nullptr : live_block(v);
  if (v != 0 && source == nullptr) return HostError::kAccessDenied;  // nothing changes, not even the mark
  state->touched = true;
  return copy_block(*state, source);
}

HostError read_blob_property(tables::Table& table, int blob, int number, std::string& answer) {
  answer.clear();
  tables::MemoState* state = tables::find_blob(table, blob);
  if (state == nullptr) return HostError::kNotSupported;
  switch (number) {
    case kTouched:
      answer = decimal(state->touched ? 1 : 0);
      break;
    case kSize:
      answer = decimal(state->length);
      break;
    case kHandle:
      answer = std::to_string(reinterpret_cast<std::uintptr_t>(state->block));
      break;
    default:
      answer = decimal(0);
      break;
  }
  return HostError::kNone;
}

}  // namespace vlr::props

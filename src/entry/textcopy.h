// Owned copies of texts the host gives as address and length.
#pragma once

#include <cstdint>

#include "host/strings.h"

namespace vlr::entry {

// `failed` when the host gave a text and it could not be copied; no text
// (a null address) gives no copy and no failure.
struct TextCopy {
  char* text;
  bool failed;
};

inline TextCopy copy_host_text(const char* address, std::int32_t length) {
  char* copy = _drv_MakeCSTRING(address, length);
  return {copy, copy == nullptr && address != nullptr};
}

}  // namespace vlr::entry

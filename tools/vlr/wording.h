// A count with its noun, read as a sentence reads: "1 key", "3 keys".
#pragma once

#include <cstdint>
#include <string>

namespace vlrtool {

inline std::string counted(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace vlrtool

/*
 * Builds the cache settings by overlaying the defaults with whatever numbers the environment or
 * the profile gives. Each look-up tries the variable first and turns to the profile only when that
 * yields no usable number. The ceiling is read before the floor, because the floor is derived from
 * it or capped by it.
 */
#include "pagefile/cachesettings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/win32.h"

namespace vlr::pagefile {

namespace {

constexpr const char* kProfileSection = "HSVELLANOR";
// A number that no key gives, so that a missing key can be told apart.
constexpr int kAbsent = -1;

// A whole non-negative number from the environment, or nothing.
std::optional<std::uint64_t> from_environment(const char* variable) {
  const char* text = std::getenv(variable);
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  // strtoull reports overflow only through errno, which is why it is cleared first, and it accepts
  // a minus sign by wrapping the value, so the sign needs its own test.
  if (errno != 0 || *end != '\0' || *text == '-') return std::nullopt;
  return value;
}

std::optional<std::uint64_t> setting(const char* variable, const char* key) {
  if (std::optional<std::uint64_t> value = from_environment(variable)) return value;
  const auto value = static_cast<int>(platform::GetProfileIntA(kProfileSection, key, kAbsent));
  if (value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

}  // namespace

CacheSettings read_cache_settings() {
  CacheSettings s;
  bool floor_given = false;
  if (auto mib = setting("VLR_CACHE_MB", "CacheMB")) s.clean_ceiling = *mib * kMiB;
  if (auto mib = setting("VLR_CACHE_FLOOR_MB", "CacheFloorMB")) {
    s.clean_floor = *mib * kMiB;
    floor_given = true;
  }
  // A ceiling of 40 MiB gives a floor of 30 MiB.
  if (!floor_given) s.clean_floor = s.clean_ceiling / 4 * 3;
  if (s.clean_floor > s.clean_ceiling) s.clean_floor = s.clean_ceiling;
  if (auto factor = setting("VLR_CACHE_IDLE_FACTOR", "CacheIdleFactor")) {
    s.idle_factor = static_cast<std::uint32_t>(*factor);
  }
  if (auto mib = setting("VLR_CHANGED_MB", "ChangedMB")) s.changed_budget = *mib * kMiB;
  if (auto pages = setting("VLR_STREAM_PAGES", "StreamPages")) {
    // Capped before narrowing: 4294967296 would otherwise become 0.
    s.stream_pages = static_cast<std::uint32_t>(std::min<std::uint64_t>(*pages, UINT32_MAX));
  }
  if (auto pages = setting("VLR_BUILD_COMMIT_PAGES", "BuildCommitPages")) {
    s.build_commit_pages = static_cast<std::uint32_t>(std::min<std::uint64_t>(*pages, UINT32_MAX));
  }
  return s;
}

const CacheSettings& cache_settings() {
  // Initialised once, even with several threads calling; later changes to the environment do not
  // show here.
  static const CacheSettings settings = read_cache_settings();
  return settings;
}

}  // namespace vlr::pagefile

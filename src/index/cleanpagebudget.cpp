#include "index/cleanpagebudget.h"

#include <algorithm>

#include "pagefile/cache.h"
#include "pagefile/pagefile.h"

namespace build {

void CleanPageBudget::lower(vlr::pagefile::PageFile& file) {
  for (const Saved& saved : saved_) {
    if (saved.file == &file) return;
  }
  const vlr::pagefile::CacheSettings own = file.cache().settings();
  saved_.push_back({&file, own});
  vlr::pagefile::CacheSettings lowered = own;
  lowered.clean_ceiling = std::min(own.clean_ceiling, kCeiling);
  lowered.clean_floor = std::min(own.clean_floor, kFloor);
  file.cache().set_settings(lowered);
}

void CleanPageBudget::restore() {
  for (const Saved& saved : saved_) saved.file->cache().set_settings(saved.settings);
  saved_.clear();
}

}  // namespace build

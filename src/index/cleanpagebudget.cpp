#include "index/cleanpagebudget.h"

#include <algorithm>

#include "pagefile/cache.h"
#include "pagefile/pagefile.h"

namespace vlr::index {

void CleanPageBudget::lower(pagefile::PageFile& file) {
  for (const Saved& saved : saved_) {
    if (saved.file == &file) return;
  }
  const pagefile::CacheSettings own = file.cache().settings();
  saved_.push_back({&file, own});
  pagefile::CacheSettings lowered = own;
  lowered.clean_ceiling = std::min(own.clean_ceiling, kCeiling);
  lowered.clean_floor = std::min(own.clean_floor, kFloor);
  file.cache().set_settings(lowered);
}

void CleanPageBudget::restore() {
  for (const Saved& saved : saved_) saved.file->cache().set_settings(saved.settings);
  saved_.clear();
}

}  // namespace vlr::index

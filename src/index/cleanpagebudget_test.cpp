#include "index/cleanpagebudget.h"

#include <gtest/gtest.h>

#include "pagefile/cache.h"
#include "pagefile/pagefile.h"

namespace vlr::index {
namespace {

TEST(CleanPageBudget, LowersTheCleanPagesOnlyAndGivesTheSettingsBack) {
  pagefile::CacheSettings own;
  own.clean_ceiling = 300 * pagefile::kMiB;
  own.clean_floor = 5 * pagefile::kMiB;  // already below the build's floor: stays
  own.changed_budget = 77 * pagefile::kMiB;
  pagefile::PageFile file(own);
  pagefile::CacheSettings small;
  small.clean_ceiling = 2 * pagefile::kMiB;  // below the build's ceiling: stays
  small.clean_floor = 1 * pagefile::kMiB;
  pagefile::PageFile other(small);
  CleanPageBudget budget;
  budget.lower(file);
  budget.lower(other);
  budget.lower(file);  // once lowered, the file's own settings are still the ones kept
  EXPECT_EQ(file.cache().settings().clean_ceiling, CleanPageBudget::kCeiling);
  EXPECT_EQ(file.cache().settings().clean_floor, 5 * pagefile::kMiB);
  EXPECT_EQ(file.cache().settings().changed_budget, 77 * pagefile::kMiB);
  EXPECT_EQ(other.cache().settings().clean_ceiling, 2 * pagefile::kMiB);
  budget.restore();
  EXPECT_EQ(file.cache().settings().clean_ceiling, 300 * pagefile::kMiB);
  EXPECT_EQ(file.cache().settings().clean_floor, 5 * pagefile::kMiB);
  EXPECT_EQ(other.cache().settings().clean_ceiling, 2 * pagefile::kMiB);
}

}  // namespace
}  // namespace vlr::index

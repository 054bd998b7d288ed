/*
 * Checks how defaults, profile and environment combine into the cache settings. The fixture clears
 * the variables and points the profile at a scratch folder, so the machine's own configuration
 * does not leak in. Tests call read_cache_settings, since cache_settings would keep the first
 * result for the whole process.
 */
#include "pagefile/cachesettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/scratch_folder_testing.h"

namespace vlr::pagefile {
namespace {

constexpr const char* kVariables[] = {"VLR_CACHE_MB", "VLR_CACHE_FLOOR_MB", "VLR_CACHE_IDLE_FACTOR",
                                      "VLR_CHANGED_MB", "VLR_STREAM_PAGES", "VLR_BUILD_COMMIT_PAGES"};

class CacheSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* variable : kVariables) unsetenv(variable);
    // No profile exists here until a test calls profile().
    setenv("VLR_PROFILE", folder_.file("win.ini").c_str(), 1);
  }
  void TearDown() override {
    for (const char* variable : kVariables) unsetenv(variable);
    unsetenv("VLR_PROFILE");
  }
  void profile(const std::string& section) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // settings are read.
    std::ofstream(folder_.file("win.ini"), std::ios::binary) << "[HSVELLANOR]\r\n" << section;
  }

  platform::testing::ScratchFolder folder_;
};

TEST_F(CacheSettingsTest, DefaultsWithoutEnvironmentOrProfile) {
  const CacheSettings s = read_cache_settings();
  const CacheSettings defaults;
  EXPECT_EQ(s.clean_ceiling, defaults.clean_ceiling);
  EXPECT_EQ(s.clean_floor, defaults.clean_ceiling / 4 * 3);
  EXPECT_EQ(s.idle_factor, defaults.idle_factor);
  EXPECT_EQ(s.changed_budget, defaults.changed_budget);
  EXPECT_EQ(s.stream_pages, defaults.stream_pages);
  EXPECT_EQ(s.build_commit_pages, defaults.build_commit_pages);
}

TEST_F(CacheSettingsTest, TheEnvironmentGoesBeforeTheProfile) {
  profile("CacheMB=100\r\nCacheIdleFactor=2\r\nChangedMB=30\r\nStreamPages=40\r\nBuildCommitPages=300\r\n");
  setenv("VLR_CACHE_MB", "40", 1);
  setenv("VLR_BUILD_COMMIT_PAGES", "400", 1);
  // Zero counts as a given number, so it wins over the profile's 30.
  setenv("VLR_CHANGED_MB", "0", 1);  // changed pages stay in memory
  const CacheSettings s = read_cache_settings();
  EXPECT_EQ(s.clean_ceiling, 40 * kMiB);
  EXPECT_EQ(s.clean_floor, 30 * kMiB);  // three quarters of the ceiling
  EXPECT_EQ(s.idle_factor, 2u);
  EXPECT_EQ(s.changed_budget, 0u);
  EXPECT_EQ(s.stream_pages, 40u);  // the old limit, from the profile
  EXPECT_EQ(s.build_commit_pages, 400u);
}

TEST_F(CacheSettingsTest, AFloorAboveTheCeilingIsTheCeilingAndBadNumbersAreIgnored) {
  profile("CacheMB=10\r\nCacheFloorMB=50\r\n");
  // Parsing stops at the x, so the whole text is refused; the profile has no ChangedMB either,
  // which leaves the default.
  setenv("VLR_CHANGED_MB", "12x", 1);
  setenv("VLR_CACHE_IDLE_FACTOR", "-3", 1);
  const CacheSettings s = read_cache_settings();
  EXPECT_EQ(s.clean_ceiling, 10 * kMiB);
  // The profile's 50 MiB is lowered to the ceiling of 10 MiB.
  EXPECT_EQ(s.clean_floor, 10 * kMiB);
  EXPECT_EQ(s.changed_budget, CacheSettings{}.changed_budget);
  EXPECT_EQ(s.idle_factor, CacheSettings{}.idle_factor);
}

}  // namespace
}  // namespace vlr::pagefile

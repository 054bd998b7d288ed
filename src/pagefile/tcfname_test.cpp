/*
 * Checks how a TCF name is derived from a data file's path, when a commit record's name gives way
 * to that default, and that names match without regard to case.
 */
#include "pagefile/tcfname.h"

#include <gtest/gtest.h>

namespace vlr::pagefile {
namespace {

TEST(TcfName, DefaultLivesInTheDataFilesFolder) {
  struct Case {
    const char* data_file;
    const char* tcf;
  } cases[] = {
      {"C:\\data\\orders.vlr", "C:\\data\\vellanor.tcf"},
      {"/tmp/a/b/orders.vlr", "/tmp/a/b/vellanor.tcf"},
      {"orders.vlr", "vellanor.tcf"},
      {"C:orders.vlr", "vellanor.tcf"},
      {"\\orders.vlr", "\\vellanor.tcf"},
  };
  for (const Case& c : cases) EXPECT_EQ(default_tcf_name(c.data_file), c.tcf) << c.data_file;
}

TEST(TcfName, MarkerStandsForTheDefaultBesideTheDataFile) {
  EXPECT_EQ(tcf_named_by(kDefaultTcfMarker, "/d/x.vlr"), "/d/vellanor.tcf");
  // Differs from the marker in case only, so this holds because the marker is matched through
  // same_tcf_name.
  EXPECT_EQ(tcf_named_by("c:\\VELLANOR.tcf", "/d/x.vlr"), "/d/vellanor.tcf");
  EXPECT_EQ(tcf_named_by("/shared/group.tcf", "/d/x.vlr"), "/shared/group.tcf");
}

TEST(TcfName, ComparesIgnoringCase) {
  EXPECT_TRUE(same_tcf_name("/D/VellAnor.TCF", "/d/vellanor.tcf"));
  // One name is a prefix of the other.
  EXPECT_FALSE(same_tcf_name("/d/vellanor.tcf", "/d/vellanor.tc"));
  EXPECT_FALSE(same_tcf_name("/e/vellanor.tcf", "/d/vellanor.tcf"));
}

}  // namespace
}  // namespace vlr::pagefile

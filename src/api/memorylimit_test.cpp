// The library when memory runs out: its objects still go quietly, since a
// destructor never throws, and what was committed before stays.
#include "vellanor/vellanor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/failing_allocator_testing.h"
#include "platform/fault.h"
#include "platform/scratch_folder_testing.h"

namespace vlr::api {
namespace {

const char* const kRows = R"({
  "fields": [{"name": "ID", "type": "LONG"}, {"name": "NAME", "type": "STRING", "size": 12}],
  "keys": [{"name": "BY_ID", "components": [{"field": "ID"}]}]
})";

void add_rows(Table& rows, int first, int count) {
  for (int i = first; i < first + count; ++i) {
    Record r = rows.new_record();
    r["ID"] = i;
    std::string name = "n";
    name += std::to_string(i);
    r["NAME"] = name;
    rows.add(r);
  }
}

// Every allocation fails while a stream, its table and its file go: each
// destructor ends without throwing, and the file holds the rows of the
// earlier commit and none of the stream's. The process that ran out of
// memory keeps the file's locks until it ends, as its table could not be
// closed, so the work runs in a child and the file is read after it.
TEST(MemoryLimit, DestructorsGoQuietlyWhenNoAllocationSucceeds) {
  platform::testing::ScratchFolder folder;
  const std::string path = folder.file("rows");
  const int status = platform::testing::run_in_child([&] {
    {
      File file = File::open(path, {.create = true});
      Table rows = file.create("ROWS", Schema::from_json(kRows));
      {
        Stream stream = rows.stream();
        add_rows(rows, 1, 100);
        stream.end();
      }
      Stream stream = rows.stream();
      add_rows(rows, 101, 50);
      platform::fault::set_plan({.fail_allocation = 1, .fail_allocations = INT64_MAX});
    }
    const bool failed = platform::fault::allocations_failed() > 0;
    platform::fault::clear();
    return failed ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(File::open(path).table("ROWS").size(), 100u);
}

}  // namespace
}  // namespace vlr::api

// The integrity check of a data file as it lies on disk, and an in-order
// reader of its records. Both read the blocks themselves, without the page
// cache, the locks or journal recovery, and never write: every region must
// hold whole pages in class order, every placed block must decode with its
// stored length matching its block and 0xB0 padding after it, the tree over
// the blocks must keep the rules of tree/treecheck.h, and every placed page
// must be reached from the root exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pagefile/storedrecord.h"
#include "tree/treecheck.h"

namespace vlr {

// Why a file without the header's signature is not a data file; an
// enciphered file read without its owner password reads so too.
inline constexpr char kNoSignature[] = "no signature";

struct FileCheck {
  // Why the file is not a data file at all; empty for a data file.
  std::string not_a_data_file;
  // Faults of the header and its regions.
  std::vector<std::string> header_problems;
  // Faults of pages and of the tree over them.
  TreeCheck tree;
  std::uint32_t placed_pages = 0;

  bool ok() const {
    return not_a_data_file.empty() && header_problems.empty() && tree.problems.empty();
  }
};

// owner: the owner password of an enciphered file, nullptr or empty for none.
FileCheck check_data_file(const char* path, const char* owner = nullptr);

struct RecordWalk {
  std::string not_a_data_file;  // why the file is not a data file; empty for one
  std::string error;            // what kept the walk from completing; empty when it did
};

// Calls visit for every record of the file's tree in key order, beginning at
// the first record whose key is not below `from` (nullptr: the first record
// after the minimum record, which is never shown), until visit answers false.
RecordWalk read_data_file_records(const char* path, const StoredRecord* from,
                                  const std::function<bool(const StoredRecord&)>& visit,
                                  const char* owner = nullptr);

}  // namespace vlr

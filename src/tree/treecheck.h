// Whole-tree integrity checks. One walk from the root applies the rules every
// record tree must keep, whatever holds its pages: levels fall by one from
// each page to its children; every page holds records in strictly ascending
// key order; every separator is key-only and equals its child's first key;
// across the leaves keys ascend strictly and begin with exactly one
// zero-length minimum record; a page's accounted size is not below its
// unpacked length; and no page is reached twice. A PageSource supplies the
// pages: the cached pages of a PageFile (before any commit, see
// check_record_tree) or the blocks of a file on disk (tree/filecheck.h).
//
// The checks never trust what they read: each walk is bounded by the levels
// and by the pages already seen, and damaged pages become problems, not
// crashes.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "pagefile/cache.h"
#include "pagefile/pagefile.h"
#include "pagefile/pageref.h"
#include "pagefile/storedrecord.h"
#include "tree/ownedrecord.h"

namespace vlr::tree {

struct TreeProblem {
  pagefile::PageRef page = 0;
  int corruption = 0;  // the corruption number the fault would raise, or 0
  std::string what;
};

// What the rules see of one page. The records are the checker's own copies,
// in the page's order, each internal record carrying its child reference.
struct CheckedPage {
  pagefile::PageRef ref = 0;
  std::uint8_t level = 0;
  std::uint32_t accounted_size = 0;
  std::uint32_t unpacked_length = 0;  // header, child references and prefix-packed records
  std::vector<OwnedRecord> records;
};

class PageSource {
 public:
  virtual ~PageSource() = default;
  // Fills page with the page at ref and answers true, or adds the problems
  // that keep it from being read and answers false.
  virtual bool load(pagefile::PageRef ref, CheckedPage& page, std::vector<TreeProblem>& problems) = 0;
};

struct TreeCheck {
  std::vector<TreeProblem> problems;
  std::unordered_set<pagefile::PageRef> reached;  // every page the walk loaded
  std::uint64_t records = 0;            // leaf records, the minimum record included
  std::uint8_t levels = 0;              // the root's level + 1
  bool cut_short = false;               // a damaged level kept the walk from some pages

  bool ok() const { return problems.empty(); }
};

// Walks the tree whose root is at root.
TreeCheck check_tree(PageSource& source, pagefile::PageRef root);

// The length a page of these records takes before run-length packing.
std::uint32_t unpacked_length_of(const std::vector<const pagefile::StoredRecord*>& records,
                                 std::uint8_t level);

// The in-memory tree of one page: subtree counts, parent links and key order.
// Answers an empty string or what is wrong.
std::string check_page_tree(const pagefile::StoredRecord* root);

// The record tree of a PageFile as cached: the shared rules, plus for every
// page its in-page tree and an accounted size equal to what its records cost.
// Pages are fetched through the cache (so it must be current).
TreeCheck check_record_tree(pagefile::PageFile& file);

// One line for a problem: "page REF: WHAT (corruption N)".
std::string describe(const TreeProblem& problem);

}  // namespace vlr::tree

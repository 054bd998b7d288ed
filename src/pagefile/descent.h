// One way down the record tree, from a page towards the leaves. Every step
// must reach a page not yet seen on the way, exactly one level below the
// page it left: a damaged child reference can then neither lead back up nor
// round in a circle, and every way down ends after as many steps as the
// tree has levels.
#pragma once

#include <cstdint>

#include "pagefile/pageref.h"

namespace vlr::pagefile {

class PageFile;
struct CachedPage;
struct StoredRecord;

class Descent {
 public:
  // The way starts at `from`, which the caller has fetched.
  explicit Descent(const CachedPage& from);

  // Fetches the child that `separator`, a record of the page reached last,
  // leads to. No separator is a way down that broke (corruption 1894), a
  // page seen before on this way is corruption 2402, a child at any level but
  // the next one down corruption 1894.
  CachedPage* step(PageFile& file, const StoredRecord* separator);

 private:
  // A level byte allows 256 levels, so no sound way is longer.
  static constexpr int kLongestWay = 256;

  PageRef seen_[kLongestWay];
  int count_ = 0;
  int level_;
};

}  // namespace vlr::pagefile

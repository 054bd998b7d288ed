/*
 * Moves down the tree one level per step, refusing a child before it becomes the new position.
 */
#include "pagefile/descent.h"

#include "pagefile/cache.h"
#include "pagefile/corruption.h"
#include "pagefile/pagefile.h"

namespace vlr::pagefile {

Descent::Descent(const CachedPage& from) : level_(from.level) { seen_[count_++] = from.ref; }

CachedPage* Descent::step(PageFile& file, const StoredRecord* separator) {
  if (separator == nullptr || level_ == 0) raise_corruption(Corruption::kBrokenDescent);
  const PageRef ref = separator->child;
  // Compared before the fetch, so a reference that leads round in a circle is refused without
  // getting its page again.
  for (int i = 0; i < count_; ++i) {
    if (seen_[i] == ref) raise_corruption(Corruption::kPageReachedTwice);
  }
  CachedPage* child = file.get_page(ref);
  if (child->level != level_ - 1) raise_corruption(Corruption::kBrokenDescent);
  level_ = child->level;
  seen_[count_++] = ref;
  return child;
}

}  // namespace vlr::pagefile

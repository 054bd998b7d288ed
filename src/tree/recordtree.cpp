#include "tree/recordtree.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "pagefile/corruption.h"
#include "pagefile/descent.h"
#include "pagefile/pagefile.h"
#include "pagefile/pagerecords.h"
#include "pagefile/recordarena.h"
#include "pagefile/sharing.h"
#include "tree/leafhint.h"
#include "tree/ownedrecord.h"
#include "tree/pagetree.h"

namespace vlr::tree {

namespace {

bool is_minimum(const pagefile::StoredRecord& record) { return record.key_length == 0; }

// A probe that stays valid while the searches fetch pages: a live record's
// page may be trimmed from the cache on the way, so its key is copied.
class StableProbe {
 public:
  explicit StableProbe(const pagefile::StoredRecord& probe)
      : copy_(probe.count != 0 ? pagefile::key_copy(probe) : nullptr), probe_(copy_ ? *copy_ : probe) {}
  const pagefile::StoredRecord& get() const { return probe_; }

 private:
  OwnedRecord copy_;
  const pagefile::StoredRecord& probe_;
};

bool sorts_after(const pagefile::StoredRecord& a, const pagefile::StoredRecord& b) { return pagefile::compare_records(a, b) > 0; }

// A walk in key order moves strictly forward (or back) at every step, so it
// ends however damaged a page is: a page whose records are out of order
// would otherwise send it round between them.
pagefile::StoredRecord* checked_step(pagefile::StoredRecord* found, const pagefile::StoredRecord& from, int direction) {
  if (found != nullptr && !(direction > 0 ? sorts_after(*found, from) : sorts_after(from, *found))) {
    raise_corruption(pagefile::Corruption::kStepNotForward);
  }
  return found;
}

// The next record of a live record's page, or nullptr after its last. In a
// page as it was loaded or written the records lie in order in one arena,
// and the next one there is the answer without a walk through the tree.
pagefile::StoredRecord* successor_in_page(const pagefile::StoredRecord& record) {
  pagefile::RecordArena* arena = pagefile::arena_of(record);
  if (arena != nullptr && arena->whole_page()) return arena->record_after(record);
  // A live record belongs to a page of the tree, which owns it mutably.
  return pagefile::next_record(const_cast<pagefile::StoredRecord*>(&record));
}

// The first record of a page, nullptr when it has none.
pagefile::StoredRecord* first_in_page(const pagefile::CachedPage& page) {
  if (page.whole_arena != nullptr) return page.whole_arena->first_record();
  return pagefile::first_record(page.records);
}

// Attaches each cursor of a page just split to the half that holds its
// record: the sibling holds every record from its first one on. A cursor
// on no record is left detached, as detaching would leave it.
void follow_split(pagefile::PageCursorLink* cursors, pagefile::CachedPage& page, pagefile::CachedPage& sibling) {
  const pagefile::StoredRecord& sibling_first = *pagefile::first_record(sibling.records);
  while (cursors != nullptr) {
    pagefile::PageCursorLink* next = cursors->next_on_page;
    cursors->page = nullptr;
    cursors->next_on_page = nullptr;
    if (cursors->record != nullptr) {
      pagefile::attach_cursor(pagefile::compare_records(*cursors->record, sibling_first) < 0 ? page : sibling, *cursors);
    }
    cursors = next;
  }
}

}  // namespace

std::uint32_t record_cost(const pagefile::StoredRecord& record, std::uint8_t level) {
  return record.total_length + (level == 0 ? pagefile::kLeafRecordCost : pagefile::kInternalRecordCost);
}

namespace {

// The costs of a subtree's records, summed in whatever order reaches them
// soonest: down each node's left side by recursion and along its right one,
// with both children on their way from memory while a node is counted (a
// split sums both halves of a page whose nodes are rarely in the cache).
std::uint32_t costs_in(const pagefile::StoredRecord* node, std::uint8_t level) {
  std::uint32_t sum = 0;
  while (!pagefile::is_empty_tree(node)) {
    pagefile::prefetch_children(node);
    sum += record_cost(*node, level);
    sum += costs_in(node->left, level);
    node = node->right;
  }
  return sum;
}

}  // namespace

std::uint32_t accounted_size_of(const pagefile::CachedPage& page) {
  if (page.records == nullptr) return pagefile::kEmptyPageAccountedSize;
  return pagefile::kEmptyPageAccountedSize + costs_in(page.records, page.level);
}

bool page_needs_split(const pagefile::CachedPage& page) {
  if (page.accounted_size > kSplitAbove) return true;
  return page.accounted_size > kCrowdedSplitAbove && page.record_count() > kCrowdedRecordCount;
}

bool RecordTree::is_root(const pagefile::CachedPage& page) const {
  return page.ref == file_.header().root();
}

pagefile::CachedPage* RecordTree::descend(const pagefile::StoredRecord& probe, std::uint8_t level) {
  const pagefile::CorruptionWatch watch(file_);
  pagefile::CachedPage* page = file_.root_page();
  if (page->level < level) raise_corruption(pagefile::Corruption::kBrokenDescent);
  pagefile::Descent way(*page);
  while (page->level > level) page = way.step(file_, pagefile::floor_record(page->records, probe));
  return page;
}

pagefile::CachedPage* RecordTree::leaf_of(const pagefile::StoredRecord& probe, LeafHint& hint) {
  const pagefile::CorruptionWatch watch(file_);
  pagefile::require_access(file_, pagefile::Corruption::kRootAccessFailed);
  if (pagefile::CachedPage* leaf = hint.leaf_for(file_, probe)) return leaf;
  pagefile::CachedPage* page = file_.root_page();
  pagefile::Descent way(*page);
  // The pages on the way stay cached until it ends: each one was used
  // more recently than any page a fetch below it could trim.
  const pagefile::StoredRecord* lower = nullptr;
  const pagefile::StoredRecord* upper = nullptr;
  while (page->level > 0) {
    pagefile::StoredRecord* separator = pagefile::floor_record(page->records, probe);
    if (separator != nullptr) {
      lower = separator;
      if (const pagefile::StoredRecord* next = pagefile::next_record(separator)) upper = next;
    }
    page = way.step(file_, separator);
  }
  hint.remember(*page, lower, upper);
  return page;
}

FoundRecord RecordTree::find_exact_with_page(const pagefile::StoredRecord& probe, LeafHint& hint) {
  const pagefile::CorruptionWatch watch(file_);
  const StableProbe key(probe);
  pagefile::CachedPage* leaf = leaf_of(key.get(), hint);
  return FoundRecord{tree_find(leaf->records, key.get()), leaf};
}

pagefile::StoredRecord* RecordTree::find_exact(const pagefile::StoredRecord& probe) {
  return find_exact_with_page(probe).record;
}

FoundRecord RecordTree::find_exact_with_page(const pagefile::StoredRecord& probe) {
  const pagefile::CorruptionWatch watch(file_);
  const StableProbe key(probe);
  pagefile::CachedPage* leaf = descend(key.get(), 0);
  return FoundRecord{tree_find(leaf->records, key.get()), leaf};
}

// The first leaf of the subtree that a separator in `page` leads to.
pagefile::CachedPage* RecordTree::first_leaf_below(pagefile::CachedPage& page, pagefile::StoredRecord& separator) {
  pagefile::Descent way(page);
  pagefile::CachedPage* at = way.step(file_, &separator);
  while (at->level > 0) at = way.step(file_, first_in_page(*at));
  return at;
}

pagefile::CachedPage* RecordTree::last_leaf_below(pagefile::CachedPage& page, pagefile::StoredRecord& separator) {
  pagefile::Descent way(page);
  pagefile::CachedPage* at = way.step(file_, &separator);
  while (at->level > 0) at = way.step(file_, pagefile::last_record(at->records));
  return at;
}

pagefile::StoredRecord* RecordTree::next_after(const pagefile::StoredRecord& from) {
  return next_after_with_page(from).record;
}

pagefile::StoredRecord* RecordTree::previous_before(const pagefile::StoredRecord& before) {
  return previous_before_with_page(before).record;
}

FoundRecord RecordTree::next_after_with_page(const pagefile::StoredRecord& from, pagefile::CachedPage* page) {
  const pagefile::CorruptionWatch watch(file_);
  // A live record answers from its own page when it can.
  if (from.count != 0) {
    pagefile::StoredRecord* next = successor_in_page(from);
    if (next != nullptr) return {checked_step(next, from, 1), page};
  }
  const StableProbe key(from);
  return neighbour_by_descent(key.get(), 1);
}

FoundRecord RecordTree::previous_before_with_page(const pagefile::StoredRecord& before, pagefile::CachedPage* page) {
  const pagefile::CorruptionWatch watch(file_);
  FoundRecord found;
  pagefile::StoredRecord* previous =
      before.count != 0 ? pagefile::previous_record(const_cast<pagefile::StoredRecord*>(&before)) : nullptr;
  if (previous != nullptr) {
    found = {checked_step(previous, before, -1), page};
  } else {
    const StableProbe key(before);
    found = neighbour_by_descent(key.get(), -1);
  }
  if (found.record == nullptr || is_minimum(*found.record)) return {};
  return found;
}

// The record after (direction 1) or before (-1) probe's key, going down the
// tree once. When the leaf has none, the answer heads (or ends) the subtree
// of the neighbouring separator at the lowest level on the way down that
// has one.
FoundRecord RecordTree::neighbour_by_descent(const pagefile::StoredRecord& probe, int direction) {
  struct Step {
    pagefile::CachedPage* page;
    pagefile::StoredRecord* way;
  };
  // A level byte allows 256 levels; the descent refuses a longer way.
  Step path[256];
  pagefile::CachedPage* page = file_.root_page();
  const std::uint8_t top = page->level;
  pagefile::Descent down(*page);
  while (page->level > 0) {
    pagefile::StoredRecord* way = pagefile::floor_record(page->records, probe);
    path[page->level] = {page, way};
    page = down.step(file_, way);
  }
  pagefile::StoredRecord* near = direction > 0 ? tree_after(page->records, probe) : tree_before(page->records, probe);
  if (near != nullptr) return {near, page};
  for (std::uint8_t level = 1; level <= top; ++level) {
    const Step& at = path[level];
    pagefile::StoredRecord* beside = nullptr;
    if (at.way != nullptr) beside = direction > 0 ? pagefile::next_record(at.way) : pagefile::previous_record(at.way);
    if (beside == nullptr) continue;
    pagefile::CachedPage* leaf = direction > 0 ? first_leaf_below(*at.page, *beside) : last_leaf_below(*at.page, *beside);
    pagefile::StoredRecord* record = direction > 0 ? first_in_page(*leaf) : pagefile::last_record(leaf->records);
    return {checked_step(record, probe, direction), leaf};
  }
  return {};
}

void RecordTree::insert(pagefile::StoredRecord* record) {
  const pagefile::CorruptionWatch watch(file_);
  if (!file_.in_update()) {
    pagefile::free_record(record);
    raise_corruption(pagefile::Corruption::kInsertOutsideUpdate);
  }
  file_.set_changed();
  insert_at_level(record, 0);
}

void RecordTree::insert(pagefile::StoredRecord* record, LeafHint& hint) {
  const pagefile::CorruptionWatch watch(file_);
  OwnedRecord owned(record);
  if (!file_.in_update()) raise_corruption(pagefile::Corruption::kInsertOutsideUpdate);
  file_.set_changed();
  pagefile::CachedPage* leaf = leaf_of(*record, hint);
  insert_into_page(*leaf, owned.release());
  split_if_needed(leaf);
}

void RecordTree::insert_at(pagefile::CachedPage* leaf, pagefile::StoredRecord* record) {
  const pagefile::CorruptionWatch watch(file_);
  if (!file_.in_update()) {
    pagefile::free_record(record);
    raise_corruption(pagefile::Corruption::kInsertOutsideUpdate);
  }
  file_.set_changed();
  insert_into_page(*leaf, record);
  split_if_needed(leaf);
}

void RecordTree::insert_into_page(pagefile::CachedPage& page, pagefile::StoredRecord* record) {
  if (!tree_insert(page.records, record, file_.empty_tree())) {
    pagefile::free_record(record);
    raise_corruption(pagefile::Corruption::kDuplicateKey);
  }
  file_.mark_changed(page);
  page.accounted_size += record_cost(*record, page.level);
}

bool RecordTree::insert_into_leaf(pagefile::CachedPage& page, pagefile::StoredRecord* record) {
  const pagefile::CorruptionWatch watch(file_);
  insert_into_page(page, record);
  if (!page_needs_split(page)) return false;
  split_if_needed(&page);
  return true;
}

void RecordTree::insert_at_level(pagefile::StoredRecord* record, std::uint8_t level) {
  OwnedRecord owned(record);
  pagefile::CachedPage* page = descend(*record, level);
  insert_into_page(*page, owned.release());
  split_if_needed(page);
}

void RecordTree::split_if_needed(pagefile::CachedPage* page) {
  const pagefile::CorruptionWatch watch(file_);
  if (!page_needs_split(*page)) return;
  if (page->record_count() <= 1) raise_corruption(pagefile::Corruption::kSplitTooFewRecords);
  if (is_root(*page)) {
    pagefile::detach_cursors(*page);
    split_root(page);
  } else {
    split_page(page);
  }
}

// The root keeps its reference: its records move to a new page one level
// down, and the root, now one level higher, leads to that page alone.
void RecordTree::split_root(pagefile::CachedPage* root) {
  pagefile::CachedPage* moved = file_.new_page(root->level);
  moved->records = root->records;
  moved->accounted_size = root->accounted_size;
  file_.mark_changed(*moved);
  root->records = file_.empty_tree();
  root->level += 1;
  root->accounted_size = pagefile::kEmptyPageAccountedSize;
  file_.mark_changed(*root);
  pagefile::StoredRecord* separator = pagefile::key_copy(*pagefile::first_record(moved->records));
  separator->child = moved->ref;
  insert_into_page(*root, separator);
  split_if_needed(moved);
}

// The page's tree is cut at its root record: the left subtree stays, the
// right subtree moves to a new sibling, and the root record joins whichever
// half holds fewer records (the sibling on a tie).
void RecordTree::split_page(pagefile::CachedPage* page) {
  pagefile::CachedPage* sibling = file_.new_page(page->level);
  // The cursors on the page follow their records to whichever half holds
  // them, instead of each finding its record again from the root at its
  // next use (a table's count cursors stand on the page its appends split).
  pagefile::PageCursorLink* cursors = page->cursors;
  page->cursors = nullptr;
  pagefile::StoredRecord* middle = page->records;
  pagefile::StoredRecord* left = middle->left;
  pagefile::StoredRecord* right = middle->right;
  if (!pagefile::is_empty_tree(left)) left->parent = nullptr;
  if (!pagefile::is_empty_tree(right)) right->parent = nullptr;
  middle->left = nullptr;
  middle->right = nullptr;
  middle->parent = nullptr;
  middle->count = 0;
  page->records = left;
  sibling->records = right;
  pagefile::StoredRecord*& fewer = left->count < right->count ? page->records : sibling->records;
  const bool joined = tree_insert(fewer, middle, file_.empty_tree());
  page->accounted_size = accounted_size_of(*page);
  sibling->accounted_size = accounted_size_of(*sibling);
  file_.mark_changed(*page);
  file_.mark_changed(*sibling);
  // Keys are unique in a sound page, so the middle record always finds a
  // place; in a damaged one it would be lost.
  if (!joined) {
    page->cursors = cursors;
    pagefile::detach_cursors(*page);
    pagefile::free_record(middle);
    raise_corruption(pagefile::Corruption::kDuplicateKey);
  }
  follow_split(cursors, *page, *sibling);

  pagefile::StoredRecord* separator = pagefile::key_copy(*pagefile::first_record(sibling->records));
  separator->child = sibling->ref;
  insert_at_level(separator, static_cast<std::uint8_t>(page->level + 1));
  split_if_needed(page);
  split_if_needed(sibling);
}

void RecordTree::remove_from_page(pagefile::CachedPage& page, pagefile::StoredRecord* record) {
  // Cursors keep a copy of the record they stood on before it goes.
  pagefile::detach_cursors(page);
  tree_remove(page.records, record);
  page.accounted_size -= record_cost(*record, page.level);
  file_.mark_changed(page);
}

void RecordTree::delete_record(pagefile::StoredRecord* record, pagefile::CachedPage* leaf) {
  const pagefile::CorruptionWatch watch(file_);
  if (record == nullptr) return;
  (void)remove_record(record, leaf);
}

void RecordTree::replace(pagefile::StoredRecord* old, pagefile::CachedPage* leaf, pagefile::StoredRecord* record) {
  const pagefile::CorruptionWatch watch(file_);
  OwnedRecord owned(record);
  pagefile::CachedPage* place = old != nullptr ? remove_record(old, leaf) : nullptr;
  if (place == nullptr) return insert(owned.release());
  // The levels above did not change, so the way down to the key still ends
  // in this leaf: the insert goes straight there.
  insert_into_page(*place, owned.release());
  split_if_needed(place);
}

// Deletes a live record; answers its leaf when that still holds a record
// before the deleted key (nothing above it changed), else nullptr.
pagefile::CachedPage* RecordTree::remove_record(pagefile::StoredRecord* record, pagefile::CachedPage* leaf) {
  if (!file_.in_update()) raise_corruption(pagefile::Corruption::kDeleteOutsideUpdate);
  file_.set_changed();
  const OwnedRecord probe(pagefile::key_copy(*record));
  if (leaf == nullptr || leaf->level != 0 || tree_find(leaf->records, *probe) != record) {
    leaf = descend(*probe, 0);
    if (tree_find(leaf->records, *probe) != record) raise_corruption(pagefile::Corruption::kRecordNotInTree);
  }
  remove_from_page(*leaf, record);
  pagefile::free_record(record);
  // A leaf that keeps a record before the deleted one keeps its first
  // record, so the separators above stay as they are.
  pagefile::StoredRecord* first = pagefile::first_record(leaf->records);
  if (first != nullptr && pagefile::compare_records(*first, *probe) < 0) return leaf;
  std::vector<pagefile::PageRef> emptied_slots;
  repair_upward(*probe, leaf, emptied_slots);
  release_slots(emptied_slots);
  return nullptr;
}

// After a record with key `probe` left `child`, the levels above follow: an
// empty page leaves the tree with its separator, and a page whose first
// record went gets a separator copied from its new first record. A level
// whose first record stays the same ends the repair; above the leaf's
// parent each separator visited carries exactly the deleted key, so the
// descent by that key still finds it whatever splits happened meanwhile.
// The slots of the pages that left are only collected here: see
// release_slots.
void RecordTree::repair_upward(const pagefile::StoredRecord& probe, pagefile::CachedPage* child,
                               std::vector<pagefile::PageRef>& emptied_slots) {
  while (!is_root(*child)) {
    pagefile::CachedPage* parent = descend(probe, static_cast<std::uint8_t>(child->level + 1));
    pagefile::StoredRecord* separator = pagefile::floor_record(parent->records, probe);
    if (separator == nullptr || separator->child != child->ref) {
      raise_corruption(pagefile::Corruption::kRecordNotInTree);
    }
    const bool separator_was_first = separator == pagefile::first_record(parent->records);
    if (child->record_count() == 0) {
      // The page goes before its slot is given back, so that the page that
      // fills the slot is never cached under the same reference beside it.
      if (child->ref >= 0) emptied_slots.push_back(child->ref);
      remove_from_page(*parent, separator);
      pagefile::free_record(separator);
      file_.discard_page(child);
    } else {
      pagefile::StoredRecord* first = pagefile::first_record(child->records);
      if (pagefile::compare_records(*first, *separator) <= 0) return;
      remove_from_page(*parent, separator);
      pagefile::free_record(separator);
      pagefile::StoredRecord* replacement = pagefile::key_copy(*first);
      replacement->child = child->ref;
      insert_at_level(replacement, parent->level);
    }
    if (!separator_was_first) return;
    child = parent;
  }
}

// Gives back the slots of the pages one delete emptied, once the repair is
// over. Freeing a slot fills its hole with the top page of its region, which
// is then found through its parent by its first record: that page may be one
// of the emptied ones (a parent left without children is often the page its
// region received last), and while the repair runs the tree still leads to
// pages that hold nothing. So every emptied page leaves the tree and the
// cache first, and the slots go highest first: within a region the top page
// is then either the slot being freed, which just drops off the top, or a
// live page of the tree.
void RecordTree::release_slots(std::vector<pagefile::PageRef>& slots) {
  std::sort(slots.begin(), slots.end(), std::greater<pagefile::PageRef>());
  for (pagefile::PageRef slot : slots) file_.regions().free_slot(slot);
}

}  // namespace vlr::tree

/*
 * Checks a record tree depth first from its root and collects faults as text instead of stopping
 * at the first. Walk asks a PageSource for a page, tests it against its parent's level and
 * separator, then visits the children from left to right; that order lets one remembered key link
 * each leaf to the leaf before. CachedPages is the source for a PageFile: it verifies a page's
 * in-memory tree before stepping through it. Walk and the source add to the same problem list.
 */
#include "tree/treecheck.h"

#include <cstdio>

#include "pagefile/cache.h"
#include "pagefile/corruption.h"
#include "pagefile/packing.h"
#include "pagefile/pagefile.h"
#include "pagefile/pageimage.h"
#include "pagefile/pagerecords.h"
#include "tree/pagetree.h"
#include "tree/recordtree.h"

namespace vlr::tree {

namespace {

// Keys in messages show at most this many bytes.
constexpr std::uint32_t kShownKeyBytes = 24;

// Gives two hex digits a byte, so the bytes 0a ff read "0aff", and a 25-byte key shows 48 digits
// and "...".
std::string key_text(const pagefile::StoredRecord& record) {
  if (record.key_length == 0) return "(minimum)";
  std::string text;
  char hex[3];
  const std::uint32_t shown = record.key_length < kShownKeyBytes ? record.key_length : kShownKeyBytes;
  for (std::uint32_t i = 0; i < shown; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", record.bytes()[i]);
    text += hex;
  }
  if (shown < record.key_length) text += "...";
  return text;
}

class Walk {
 public:
  Walk(PageSource& source, TreeCheck& check) : source_(source), check_(check) {}

  // Answers false when the page's level does not fit below its parent.
  bool visit(pagefile::PageRef ref, int expected_level, const pagefile::StoredRecord* separator) {
    // The page is noted before it is loaded, so a reference back to an ancestor ends here instead
    // of recursing again. The answer is still true, which lets the parent go on to its other
    // children.
    if (!check_.reached.insert(ref).second) {
      problem(ref, "is reached more than once");
      return true;
    }
    CheckedPage page;
    page.ref = ref;
    if (!source_.load(ref, page, check_.problems)) return true;
    if (expected_level < 0) {
      check_.levels = static_cast<std::uint8_t>(page.level + 1);
    } else if (page.level != expected_level) {
      problem(ref, "has level " + std::to_string(page.level) + " below a page of level " +
                       std::to_string(expected_level + 1) + "; its siblings are not checked");
      check_.cut_short = true;
      return false;
    }
    check_page(page, separator);
    return true;
  }

  void finish() {
    // Each dead end in the walk itself reports a problem, so this speaks up only if a source
    // answered false without adding one.
    if (!seen_leaf_ && check_.problems.empty()) problem(0, "the tree reaches no leaf");
  }

 private:
  void check_page(const CheckedPage& page, const pagefile::StoredRecord* separator) {
    const pagefile::PageRef ref = page.ref;
    if (page.records.empty()) {
      problem(ref, "holds no records");
      return;
    }
    if (page.unpacked_length > page.accounted_size) {
      problem(ref, "unpacked length " + std::to_string(page.unpacked_length) +
                       " exceeds its accounted size " + std::to_string(page.accounted_size),
              pagefile::to_int(pagefile::Corruption::kUnpackedBeyondAccounted));
    }
    // The root has no separator. Down the left edge of the tree this equality means that the first
    // separator on each level must be the zero-length key that the first leaf begins with.
    if (separator != nullptr && pagefile::compare_records(*page.records.front(), *separator) != 0) {
      problem(ref, "begins with key " + key_text(*page.records.front()) +
                       " but its separator is " + key_text(*separator));
    }
    for (std::size_t i = 1; i < page.records.size(); ++i) {
      if (pagefile::compare_records(*page.records[i - 1], *page.records[i]) >= 0) {
        problem(ref, "keys do not ascend at record " + std::to_string(i) + " (" +
                         key_text(*page.records[i]) + ")");
      }
    }
    if (page.level == 0) {
      leaf(page);
      return;
    }
    // way.get() stays valid during the recursion because the page lives in the calling visit until
    // the loop ends. A false answer skips this page's remaining children, yet visit still answers
    // true for this page, so its own siblings are checked.
    for (const OwnedRecord& way : page.records) {
      if (way->total_length != way->key_length) {
        problem(ref, "separator " + key_text(*way) + " carries data bytes");
      }
      if (!visit(way->child, page.level - 1, way.get())) break;
    }
  }

  // last_ is kept from one leaf to the next: if a leaf ends with key 05 and the next begins with
  // 05, the comparison reports it although each page ascends by itself. It is a copy because the
  // page's records are gone once visit returns.
  void leaf(const CheckedPage& page) {
    for (const OwnedRecord& record : page.records) {
      ++check_.records;
      if (!seen_leaf_) {
        seen_leaf_ = true;
        if (record->key_length != 0) {
          problem(page.ref, "the first record " + key_text(*record) +
                                " is not the zero-length minimum record");
        }
      } else if (record->key_length == 0) {
        problem(page.ref, "holds a second zero-length record");
      } else if (last_ && pagefile::compare_records(*last_, *record) >= 0) {
        problem(page.ref, "key " + key_text(*record) + " does not follow " + key_text(*last_) +
                              " of the leaf before");
      }
      last_.reset(pagefile::key_copy(*record));
    }
  }

  void problem(pagefile::PageRef ref, std::string what, int corruption = 0) {
    check_.problems.push_back(TreeProblem{ref, corruption, std::move(what)});
  }

  PageSource& source_;
  TreeCheck& check_;
  OwnedRecord last_;
  bool seen_leaf_ = false;
};

// Verifies the subtree at node and answers its record count; gives up (with
// why set) at the first fault, and after `budget` nodes, so that a cycle
// cannot hold it.
std::uint32_t verify_subtree(const pagefile::StoredRecord* node, const pagefile::StoredRecord* parent,
                             const pagefile::StoredRecord* low, const pagefile::StoredRecord* high,
                             std::uint32_t& budget, std::string& why) {
  // Tested before the budget, so a tree with exactly the counted records passes: with a root count
  // of 3 the budget goes 3, 2, 1, 0, and the empty children of the last record still return here.
  if (!why.empty() || pagefile::is_empty_tree(node)) return 0;
  if (budget == 0) {
    why = "holds more records than its root counts";
    return 0;
  }
  --budget;
  if (node->parent != parent) {
    why = "record " + key_text(*node) + " has a wrong parent link";
    return 0;
  }
  // The bounds are exclusive and narrow on the way down. With b at the root and c to its right, a
  // record left of c must lie between b and c, not just below c.
  if ((low != nullptr && pagefile::compare_records(*low, *node) >= 0) ||
      (high != nullptr && pagefile::compare_records(*node, *high) >= 0)) {
    why = "record " + key_text(*node) + " is out of key order";
    return 0;
  }
  const std::uint32_t left = verify_subtree(node->left, node, low, node, budget, why);
  const std::uint32_t right = verify_subtree(node->right, node, node, high, budget, why);
  // count includes the record itself: with two single-record children it must be 3. After a fault
  // the subtotals are incomplete, so no count is compared once why is set.
  if (why.empty() && node->count != 1 + left + right) {
    why = "record " + key_text(*node) + " counts " + std::to_string(node->count) +
          " records below it, not " + std::to_string(1 + left + right);
  }
  return 1 + left + right;
}

// The pages of a PageFile as its cache holds them.
class CachedPages : public PageSource {
 public:
  explicit CachedPages(pagefile::PageFile& file) : file_(file) {}

  bool load(pagefile::PageRef ref, CheckedPage& page, std::vector<TreeProblem>& problems) override {
    pagefile::CachedPage* cached = nullptr;
    try {
      cached = file_.get_page(ref);
    } catch (const pagefile::DataCorruption& corruption) {
      problems.push_back(TreeProblem{ref, corruption.number(), "cannot be read"});
      return false;
    }
    // This comes before first_record and next_record, since stepping through the records relies on
    // the links being sound.
    const std::string why = check_page_tree(cached->records);
    if (!why.empty()) {
      problems.push_back(TreeProblem{ref, 0, why});
      return false;
    }
    page.level = cached->level;
    page.accounted_size = cached->accounted_size;
    std::vector<const pagefile::StoredRecord*> order;
    for (pagefile::StoredRecord* r = pagefile::first_record(cached->records); r != nullptr; r = pagefile::next_record(r)) {
      // Walk fetches further pages while it still uses these records, so it gets copies. order
      // points at the cached originals and is used only inside this call.
      pagefile::StoredRecord* copy = pagefile::record_copy(*r);
      copy->child = r->child;
      page.records.emplace_back(copy);
      order.push_back(r);
    }
    page.unpacked_length = unpacked_length_of(order, page.level);
    const std::uint32_t cost = accounted_size_of(*cached);
    if (cost != cached->accounted_size) {
      problems.push_back(TreeProblem{ref, 0, "accounts " + std::to_string(cached->accounted_size) +
                                                 " bytes but its records cost " +
                                                 std::to_string(cost)});
    }
    check_cursors(*cached, problems);
    return true;
  }

 private:
  static void check_cursors(pagefile::CachedPage& page, std::vector<TreeProblem>& problems) {
    // The lookup compares addresses, not keys, so a cursor on a different record with an equal key
    // is a fault. A cursor without a record is accepted.
    for (pagefile::PageCursorLink* c = page.cursors; c != nullptr; c = c->next_on_page) {
      if (c->page != &page) {
        problems.push_back(TreeProblem{page.ref, 0, "lists a cursor that stands elsewhere"});
      } else if (c->record != nullptr && tree_find(page.records, *c->record) != c->record) {
        problems.push_back(TreeProblem{page.ref, 0, "has a cursor on a record it does not hold"});
      }
    }
  }

  pagefile::PageFile& file_;
};

}  // namespace

TreeCheck check_tree(PageSource& source, pagefile::PageRef root) {
  TreeCheck check;
  Walk walk(source, check);
  walk.visit(root, -1, nullptr);
  walk.finish();
  return check;
}

std::uint32_t unpacked_length_of(const std::vector<const pagefile::StoredRecord*>& records,
                                 std::uint8_t level) {
  std::uint32_t length = pagefile::kPageHeaderSize;
  if (level > 0) length += pagefile::kChildRefSize * static_cast<std::uint32_t>(records.size());
  std::vector<std::uint8_t> scratch;
  const pagefile::StoredRecord* previous = nullptr;
  // Each record is packed against the one before it, so the sum depends on the order given. Only
  // the lengths are kept; scratch is sized to the record's bound before each call.
  for (const pagefile::StoredRecord* record : records) {
    scratch.resize(pagefile::packed_record_bound(*record));
    length += pagefile::pack_record(previous, *record, scratch.data());
    previous = record;
  }
  return length;
}

std::string check_page_tree(const pagefile::StoredRecord* root) {
  if (root == nullptr) return "is not loaded";
  if (pagefile::is_empty_tree(root)) return "";
  if (root->parent != nullptr) return "its tree's root has a parent";
  std::string why;
  std::uint32_t budget = root->count;
  verify_subtree(root, nullptr, nullptr, nullptr, budget, why);
  return why;
}

TreeCheck check_record_tree(pagefile::PageFile& file) {
  CachedPages pages(file);
  pagefile::PageRef root = 0;
  try {
    root = file.root_page()->ref;
  } catch (const pagefile::DataCorruption& corruption) {
    TreeCheck check;
    check.problems.push_back(TreeProblem{file.header().root(), corruption.number(),
                                         "the root cannot be read"});
    return check;
  }
  return check_tree(pages, root);
}

std::string describe(const TreeProblem& problem) {
  std::string line = "page " + std::to_string(problem.page) + ": " + problem.what;
  if (problem.corruption != 0) line += " (corruption " + std::to_string(problem.corruption) + ")";
  return line;
}

}  // namespace vlr::tree

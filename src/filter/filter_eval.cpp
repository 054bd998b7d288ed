/*
 * Walks an annotated filter tree and answers whether the record satisfies it. The walk starts with
 * condition at the root, which hands operands to number or text according to the node and the
 * types in the binding. Texts are passed along as spans with an optional case map, so UPPER, LOWER
 * and TRIM copy no bytes. The tree must have been bound first, because field nodes index the
 * binding's references and operand types are not checked again here.
 */
#include "filter/filter_eval.h"

#include "host/collation.h"
#include "host/runtime.h"

namespace filter {
namespace {

using CaseMap = std::array<std::uint8_t, 256>;

// A text being evaluated: its bytes and the case map applied on reading
// them (nullptr for none). Only the outermost UPPER or LOWER counts, as
// upper case of lower case is upper case in this character set, and the
// reverse.
struct TextValue {
  TextSpan span;
  const CaseMap* map;

  std::uint8_t at(std::size_t i) const { return map == nullptr ? span.bytes[i] : (*map)[span.bytes[i]]; }
};

// Compares byte by byte as unsigned values after case mapping; if one text begins the other, the
// shorter comes first. "AB" against "ABC" gives -1.
int compare_texts(const TextValue& a, const TextValue& b) {
  const std::size_t common = a.span.length < b.span.length ? a.span.length : b.span.length;
  for (std::size_t i = 0; i < common; ++i) {
    const std::uint8_t x = a.at(i), y = b.at(i);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.span.length == b.span.length) return 0;
  return a.span.length < b.span.length ? -1 : 1;
}

bool contains(const TextValue& text, const TextValue& part) {
  // Must come before the subtraction below, which would wrap round for a part longer than the
  // text.
  if (part.span.length > text.span.length) return false;
  const std::size_t last = text.span.length - part.span.length;
  // A text of 5 and a part of 2 are tried at starts 0 to 3. An empty part matches at once, even in
  // an empty text.
  for (std::size_t start = 0; start <= last; ++start) {
    std::size_t i = 0;
    while (i < part.span.length && text.at(start + i) == part.at(i)) ++i;
    if (i == part.span.length) return true;
  }
  return false;
}

// Serves numbers directly, and texts through the sign of compare_texts held against 0.
template <typename T>
bool holds(Comparison comparison, const T& a, const T& b) {
  switch (comparison) {
    case Comparison::kEqual: return a == b;
    case Comparison::kNotEqual: return !(a == b);
    case Comparison::kLess: return a < b;
    case Comparison::kLessEqual: return a <= b;
    case Comparison::kGreater: return a > b;
    case Comparison::kGreaterEqual: return a >= b;
  }
  return false;
}

class Evaluator {
 public:
  Evaluator(const FilterTree& tree, const FilterBinding& binding) : tree_(tree), binding_(binding) {}

  // OR and AND stop at the first operand that decides them, so later operands may not be read. A
  // chain is one node with many children, so its length does not deepen the recursion.
  bool condition(std::uint32_t index) const {
    const FilterNode& node = tree_.node(index);
    switch (node.op) {
      case FilterOp::kOr:
        for (std::uint32_t i = 0; i < node.child_count; ++i) {
          if (condition(tree_.child(node, i))) return true;
        }
        return false;
      case FilterOp::kAnd:
        for (std::uint32_t i = 0; i < node.child_count; ++i) {
          if (!condition(tree_.child(node, i))) return false;
        }
        return true;
      case FilterOp::kNot: return !condition(tree_.child(node, 0));
      case FilterOp::kCompare: return compare(node);
      // Comparing with negated flips the answer for NOT BETWEEN, and likewise for NOT IN below.
      case FilterOp::kBetween: return between(node) != node.negated;
      case FilterOp::kIn: return in(node) != node.negated;
      case FilterOp::kContains: return contains(text(tree_.child(node, 0)), text(tree_.child(node, 1)));
      default: return number(index) != 0;  // a number stands for "is not zero"
    }
  }

 private:
  bool is_text(std::uint32_t index) const { return binding_.types[index] == ValueType::kText; }

  bool compare(const FilterNode& node) const {
    const std::uint32_t left = tree_.child(node, 0), right = tree_.child(node, 1);
    // Looking at the left operand is enough, since annotation refuses operands of different types.
    if (is_text(left)) return holds(node.comparison, compare_texts(text(left), text(right)), 0);
    return holds(node.comparison, number(left), number(right));
  }

  // Both bounds are included. With the low bound above the high one nothing matches.
  bool between(const FilterNode& node) const {
    const std::uint32_t value = tree_.child(node, 0), low = tree_.child(node, 1), high = tree_.child(node, 2);
    if (is_text(value)) {
      const TextValue v = text(value);
      return compare_texts(text(low), v) <= 0 && compare_texts(v, text(high)) <= 0;
    }
    const double v = number(value);
    return number(low) <= v && v <= number(high);
  }

  bool in(const FilterNode& node) const {
    const std::uint32_t value = tree_.child(node, 0);
    const bool texts = is_text(value);
    // The value is read once, before the candidates, and only in the form its type allows; the
    // other variable stays unused.
    const TextValue t = texts ? text(value) : TextValue{};
    const double v = texts ? 0 : number(value);
    for (std::uint32_t i = 1; i < node.child_count; ++i) {
      const std::uint32_t candidate = tree_.child(node, i);
      if (texts ? compare_texts(t, text(candidate)) == 0 : v == number(candidate)) return true;
    }
    return false;
  }

  double number(std::uint32_t index) const {
    const FilterNode& node = tree_.node(index);
    switch (node.op) {
      case FilterOp::kNumber: return node.number;
      case FilterOp::kField: return field_number(*binding_.fields[node.value]);
      case FilterOp::kNegate: return -number(tree_.child(node, 0));
      // Case maps replace byte for byte, so the length is the same with or without one.
      case FilterOp::kLength: return static_cast<double>(text(tree_.child(node, 0)).span.length);
      default: return 0;  // annotation lets no other node stand where a number is read
    }
  }

  // The span points into the tree's literals or at what field_text returns, so the result must not
  // outlive them.
  TextValue text(std::uint32_t index) const {
    const FilterNode& node = tree_.node(index);
    switch (node.op) {
      case FilterOp::kText: {
        const std::string& literal = tree_.texts[node.value];
        return TextValue{trimmed(TextSpan{reinterpret_cast<const std::uint8_t*>(literal.data()), literal.size()}),
                         nullptr};
      }
      case FilterOp::kField: return TextValue{field_text(*binding_.fields[node.value]), nullptr};
      // Takes the inner span and drops its map, so UPPER(LOWER(X)) applies the upper case map
      // alone.
      case FilterOp::kUpper: return TextValue{text(tree_.child(node, 0)).span, &upper_case_map()};
      case FilterOp::kLower: return TextValue{text(tree_.child(node, 0)).span, &lower_case_map()};
      case FilterOp::kTrim: {
        TextValue value = text(tree_.child(node, 0));
        // Removes leading spaces by moving the start of the span; the bytes stay untouched and any
        // case map is kept.
        while (value.span.length > 0 && value.span.bytes[0] == ' ') {
          ++value.span.bytes;
          --value.span.length;
        }
        return value;
      }
      default: return TextValue{TextSpan{nullptr, 0}, nullptr};
    }
  }

  const FilterTree& tree_;
  const FilterBinding& binding_;
};

}  // namespace

bool filter_holds(const FilterTree& tree, const FilterBinding& binding) {
  return Evaluator(tree, binding).condition(tree.root);
}

const std::array<std::uint8_t, 256>& upper_case_map() {
  // Built on first use. The language makes initialisation of a local static run once even when
  // several threads arrive together, and the map's address stays valid for the TextValues that
  // keep it.
  static const CaseMap map = [] {
    CaseMap m{};
    for (int c = 0; c < 256; ++c) m[c] = static_cast<std::uint8_t>(Hst$isftoupper(c));
    return m;
  }();
  return map;
}

const std::array<std::uint8_t, 256>& lower_case_map() {
  static const CaseMap map = [] {
    CaseMap m{};
    const host::CollationTable& binary = host::binary_collation();
    // The lower case letters are a run of 256 entries in the binary collation table, starting at
    // kAnsiLowerAt and indexed by character.
    for (int c = 0; c < 256; ++c) m[c] = binary[host::kAnsiLowerAt + c];
    return m;
  }();
  return map;
}

}  // namespace filter

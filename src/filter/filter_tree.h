// A parsed filter expression: its nodes in one array, each node's children
// contiguous in a second one, with the literal texts and the field names the
// nodes refer to. The parser builds it; annotation and evaluation only read
// it. Chains of AND and of OR are single nodes with many children, so the
// depth of the tree is bounded by the nesting of the text, never by its
// length.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace filter {

enum class FilterOp : std::uint8_t {
  kOr,        // children: the conditions
  kAnd,       // children: the conditions
  kNot,       // child: the condition
  kCompare,   // children: left and right; the comparison says which
  kBetween,   // children: value, low, high (both inclusive)
  kIn,        // children: value, then the candidates
  kContains,  // children: text, part
  kNegate,    // child: a number
  kNumber,    // the number
  kText,      // texts[value]
  kField,     // fields[value]
  kUpper,     // child: a text
  kLower,     // child: a text
  kTrim,      // child: a text
  kLength,    // child: a text
};

enum class Comparison : std::uint8_t { kEqual, kNotEqual, kLess, kLessEqual, kGreater, kGreaterEqual };

constexpr std::uint32_t kNoNode = std::numeric_limits<std::uint32_t>::max();

struct FilterNode {
  FilterOp op;
  Comparison comparison = Comparison::kEqual;  // of kCompare
  bool negated = false;                        // NOT BETWEEN, NOT IN
  std::uint32_t position = 0;                  // where the node's text starts, from 1
  std::uint32_t first_child = 0;               // into FilterTree::children
  std::uint32_t child_count = 0;
  std::uint32_t value = 0;                     // index into texts or fields
  double number = 0;                           // of kNumber
};

// A field as the text names it: the label and the array subscripts, from 1.
struct FieldName {
  std::string label;
  std::vector<std::uint32_t> subscripts;
  std::uint32_t position = 0;  // of the label
};

struct FilterTree {
  std::vector<FilterNode> nodes;
  std::vector<std::uint32_t> children;
  std::vector<std::string> texts;  // literal texts, quotes undone
  std::vector<FieldName> fields;   // one per field reference, in text order
  std::uint32_t root = kNoNode;

  const FilterNode& node(std::uint32_t index) const { return nodes[index]; }
  std::uint32_t child(const FilterNode& node, std::uint32_t i) const {
    return children[node.first_child + i];
  }
};

}  // namespace filter

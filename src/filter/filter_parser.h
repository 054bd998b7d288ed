// Parses a filter text into a FilterTree. The language is described in
// docs/host.md. Hostile text cannot hurt: the text is limited in length, the
// nesting of parentheses, NOT, minus signs and function calls is limited in
// depth (which bounds the parser's recursion and the tree's depth), and the
// tree grows only with the text.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "filter/filter_error.h"
#include "filter/filter_tree.h"

namespace filter {

constexpr std::size_t kMaxFilterLength = 65536;  // bytes
constexpr int kMaxFilterDepth = 64;

// Fills tree from text, or answers why it cannot (tree is then left empty).
std::optional<FilterError> parse_filter(std::string_view text, FilterTree& tree);

}  // namespace filter

/*
 * Parses a filter text into a tree by recursive descent with one token of lookahead. The methods
 * follow the binding strength: OR, then AND, then NOT, then comparisons, then operands. A parsing
 * method starts with current_ at its first token and leaves it on the token after its last. Nodes
 * are appended once their operands are complete, so children come before their parents in the node
 * array. The first error is kept in error_ while kNoNode travels up through the callers, and
 * parse_filter then empties the tree.
 */
#include "filter/filter_parser.h"

#include <array>
#include <charconv>
#include <new>
#include <string>
#include <vector>

#include "filter/filter_lexer.h"

namespace filter {
namespace {

// A callable name, the node it makes and the exact number of arguments it takes.
struct Function {
  std::string_view name;
  FilterOp op;
  std::uint32_t arguments;
};
constexpr std::array<Function, 5> kFunctions = {{
    {"UPPER", FilterOp::kUpper, 1},
    {"LOWER", FilterOp::kLower, 1},
    {"TRIM", FilterOp::kTrim, 1},
    {"LEN", FilterOp::kLength, 1},
    {"CONTAINS", FilterOp::kContains, 2},
}};

// Answers a pointer into the constant table, or nullptr for an unknown name.
const Function* find_function(std::string_view spelling) {
  for (const Function& f : kFunctions) {
    if (same_ignoring_case(spelling, f.name)) return &f;
  }
  return nullptr;
}

// Leaves comparison unset when it answers false, so the caller may use it only after true.
bool comparison_of(TokenKind kind, Comparison& comparison) {
  switch (kind) {
    case TokenKind::kEqual: comparison = Comparison::kEqual; return true;
    case TokenKind::kNotEqual: comparison = Comparison::kNotEqual; return true;
    case TokenKind::kLess: comparison = Comparison::kLess; return true;
    case TokenKind::kLessEqual: comparison = Comparison::kLessEqual; return true;
    case TokenKind::kGreater: comparison = Comparison::kGreater; return true;
    case TokenKind::kGreaterEqual: comparison = Comparison::kGreaterEqual; return true;
    default: return false;
  }
}

// The characters between the quotes, a doubled quote read as one.
std::string unquoted(std::string_view spelling) {
  const char quote = spelling.front();
  std::string text;
  for (std::size_t i = 1; i + 1 < spelling.size(); ++i) {
    text += spelling[i];
    // The lexer lets a quote of this kind appear inside only as a pair, so skipping one character
    // after it drops the second of the two.
    if (spelling[i] == quote) ++i;
  }
  return text;
}

// Parses one text once. It writes straight into the caller's tree, which holds partial results if
// parsing fails.
class Parser {
 public:
  Parser(std::string_view text, FilterTree& tree) : lexer_(text), tree_(tree) {}

  std::optional<FilterError> parse() {
    // Loads the first token, which the parsing methods expect to find in current_.
    if (!advance()) return error_;
    std::uint32_t root = parse_or();
    if (root == kNoNode) return error_;
    // A complete expression may be followed by something that continues nothing, as the second "="
    // in "A = 1 = 2".
    if (current_.kind != TokenKind::kEnd) {
      fail(current_.position, "expected AND, OR or the end of the text, found " + describe_token(current_));
      return error_;
    }
    tree_.root = root;
    return std::nullopt;
  }

 private:
  // Each returns the node it parsed, or kNoNode with error_ set.
  std::uint32_t parse_or() { return parse_chain(TokenKind::kOr, FilterOp::kOr, &Parser::parse_and); }
  std::uint32_t parse_and() { return parse_chain(TokenKind::kAnd, FilterOp::kAnd, &Parser::parse_not); }

  // operand { joiner operand }, as one node when there is more than one.
  std::uint32_t parse_chain(TokenKind joiner, FilterOp op, std::uint32_t (Parser::*operand)()) {
    std::uint32_t first = (this->*operand)();
    // A single operand is passed through, so no chain node with one child is made.
    if (first == kNoNode || current_.kind != joiner) return first;
    // The operands are gathered here and joined to the tree at the end, because parsing each may
    // add children of its own in between. "A AND B AND C" becomes one node with three children.
    std::vector<std::uint32_t> children{first};
    while (current_.kind == joiner) {
      if (!advance()) return kNoNode;
      std::uint32_t next = (this->*operand)();
      if (next == kNoNode) return kNoNode;
      children.push_back(next);
    }
    return add(FilterNode{.op = op, .position = tree_.node(first).position}, children);
  }

  // NOT takes a whole comparison: "NOT A = 1" is read as NOT (A = 1). Calling itself allows "NOT
  // NOT A", each NOT using up one level of depth.
  std::uint32_t parse_not() {
    if (current_.kind != TokenKind::kNot) return parse_comparison();
    const std::uint32_t position = current_.position;
    if (!enter(position) || !advance()) return kNoNode;
    std::uint32_t child = parse_not();
    --depth_;
    if (child == kNoNode) return kNoNode;
    return add(FilterNode{.op = FilterOp::kNot, .position = position}, {child});
  }

  // Reads an operand and at most one comparison after it. Without a comparison the operand itself
  // is returned, which lets a bare number or a condition in parentheses stand here.
  std::uint32_t parse_comparison() {
    std::uint32_t left = parse_operand();
    if (left == kNoNode) return kNoNode;
    Comparison comparison;
    if (comparison_of(current_.kind, comparison)) {
      FilterNode node{.op = FilterOp::kCompare, .comparison = comparison, .position = tree_.node(left).position};
      if (!advance()) return kNoNode;
      std::uint32_t right = parse_operand();
      if (right == kNoNode) return kNoNode;
      return add(node, {left, right});
    }
    bool negated = false;
    // A NOT after an operand can only belong to NOT BETWEEN or NOT IN. It is kept as a flag on
    // that node and does not become a NOT node.
    if (current_.kind == TokenKind::kNot) {
      if (!advance()) return kNoNode;
      if (current_.kind != TokenKind::kBetween && current_.kind != TokenKind::kIn) {
        return fail(current_.position, "expected BETWEEN or IN after NOT, found " + describe_token(current_));
      }
      negated = true;
    }
    if (current_.kind == TokenKind::kBetween) return parse_between(left, negated);
    if (current_.kind == TokenKind::kIn) return parse_in(left, negated);
    return left;
  }

  std::uint32_t parse_between(std::uint32_t value, bool negated) {
    FilterNode node{.op = FilterOp::kBetween, .negated = negated, .position = tree_.node(value).position};
    if (!advance()) return kNoNode;
    // The bounds are operands, not conditions, so the AND between them is left for this method. In
    // "A BETWEEN 1 AND 5 AND B = 2" the second AND goes back to parse_chain.
    std::uint32_t low = parse_operand();
    if (low == kNoNode) return kNoNode;
    if (current_.kind != TokenKind::kAnd) {
      return fail(current_.position, "expected AND between the bounds of BETWEEN, found " + describe_token(current_));
    }
    if (!advance()) return kNoNode;
    std::uint32_t high = parse_operand();
    if (high == kNoNode) return kNoNode;
    return add(node, {value, low, high});
  }

  std::uint32_t parse_in(std::uint32_t value, bool negated) {
    FilterNode node{.op = FilterOp::kIn, .negated = negated, .position = tree_.node(value).position};
    // This is the position of the word IN, which the message about a missing ')' then names.
    const std::uint32_t opened_at = current_.position;
    if (!enter(opened_at) || !advance()) return kNoNode;
    if (current_.kind != TokenKind::kOpen) {
      return fail(current_.position, "expected '(' after IN, found " + describe_token(current_));
    }
    std::vector<std::uint32_t> children{value};
    // The loop runs at least once, so an empty list "IN ()" fails in parse_operand.
    do {
      if (!advance()) return kNoNode;
      std::uint32_t candidate = parse_operand();
      if (candidate == kNoNode) return kNoNode;
      children.push_back(candidate);
    } while (current_.kind == TokenKind::kComma);
    if (!expect_close(opened_at, "the list of IN")) return kNoNode;
    // Reached on success only. A failure ends the whole parse, so a depth left raised then has no
    // effect.
    --depth_;
    return add(node, children);
  }

  std::uint32_t parse_operand() {
    // Saved now because advance overwrites current_ before the node is made.
    const std::uint32_t position = current_.position;
    switch (current_.kind) {
      case TokenKind::kMinus: return parse_negation();
      case TokenKind::kNumber: {
        double number = 0;
        const char* first = current_.spelling.data();
        const char* last = first + current_.spelling.size();
        auto [end, ec] = std::from_chars(first, last, number);
        // The number must be representable and its spelling used to the last character; 1e999
        // fails as out of range.
        if (ec != std::errc() || end != last) {
          return fail(position, "the number " + std::string(current_.spelling) + " is out of range");
        }
        if (!advance()) return kNoNode;
        return add(FilterNode{.op = FilterOp::kNumber, .position = position, .number = number}, {});
      }
      case TokenKind::kText: {
        // The text is copied into the tree before advance replaces the token.
        tree_.texts.push_back(unquoted(current_.spelling));
        auto index = static_cast<std::uint32_t>(tree_.texts.size() - 1);
        if (!advance()) return kNoNode;
        return add(FilterNode{.op = FilterOp::kText, .position = position, .value = index}, {});
      }
      case TokenKind::kLabel: {
        // The view points into the filter text, not into the token, so it survives the advance.
        std::string_view label = current_.spelling;
        if (!advance()) return kNoNode;
        // The token after the label decides between a call and a field. Function names are not
        // reserved, so a field labelled LEN can be named as long as no '(' follows.
        if (current_.kind == TokenKind::kOpen) return parse_call(label, position);
        return parse_field(label, position);
      }
      case TokenKind::kOpen: {
        if (!enter(position) || !advance()) return kNoNode;
        // Parentheses start again at the weakest joiner and leave no node behind; the tree's shape
        // alone keeps the grouping.
        std::uint32_t inner = parse_or();
        if (inner == kNoNode || !expect_close(position, "'('")) return kNoNode;
        --depth_;
        return inner;
      }
      default:
        return fail(position, "expected a field, a number, a text or '(', found " + describe_token(current_));
    }
  }

  std::uint32_t parse_negation() {
    const std::uint32_t position = current_.position;
    if (!enter(position) || !advance()) return kNoNode;
    std::uint32_t child = parse_operand();
    --depth_;
    if (child == kNoNode) return kNoNode;
    // This reference is valid only until the next add, which may move the node array.
    FilterNode& operand = tree_.nodes[child];
    if (operand.op == FilterOp::kNumber) {  // a negative literal needs no node of its own
      // "-5" becomes the number -5 placed at the sign, and "- -5" folds twice to 5.
      operand.number = -operand.number;
      operand.position = position;
      return child;
    }
    return add(FilterNode{.op = FilterOp::kNegate, .position = position}, {child});
  }

  // After the label: current_ is '('.
  std::uint32_t parse_call(std::string_view name, std::uint32_t position) {
    const Function* function = find_function(name);
    // The name is checked before the arguments are read, so an unknown function is reported ahead
    // of faults inside its parentheses.
    if (function == nullptr) return fail(position, "unknown function " + std::string(name));
    if (!enter(position) || !advance()) return kNoNode;
    std::vector<std::uint32_t> arguments;
    // An empty list is let through here, so that "LEN()" gets the message about the number of
    // arguments. After a comma an argument must follow.
    if (current_.kind != TokenKind::kClose) {
      for (;;) {
        // An argument may be a full condition as far as the grammar goes; annotation checks its
        // type.
        std::uint32_t argument = parse_or();
        if (argument == kNoNode) return kNoNode;
        arguments.push_back(argument);
        if (current_.kind != TokenKind::kComma) break;
        if (!advance()) return kNoNode;
      }
    }
    if (!expect_close(position, "the arguments of " + std::string(function->name))) return kNoNode;
    --depth_;
    if (arguments.size() != function->arguments) {
      return fail(position, std::string(function->name) + " takes " + std::to_string(function->arguments) +
                                (function->arguments == 1 ? " argument, given " : " arguments, given ") +
                                std::to_string(arguments.size()));
    }
    return add(FilterNode{.op = function->op, .position = position}, arguments);
  }

  // After the label: current_ is what follows it.
  std::uint32_t parse_field(std::string_view label, std::uint32_t position) {
    FieldName field{std::string(label), {}, position};
    if (current_.kind == TokenKind::kOpenBracket) {
      do {
        if (!advance()) return kNoNode;
        std::uint32_t subscript = 0;
        // The subscript must be a written number; expressions and signs are refused.
        if (current_.kind != TokenKind::kNumber || !whole_number(current_.spelling, subscript)) {
          return fail(current_.position, "expected a subscript (a whole number from 1), found " +
                                             describe_token(current_));
        }
        field.subscripts.push_back(subscript);
        if (!advance()) return kNoNode;
      } while (current_.kind == TokenKind::kComma);
      if (current_.kind != TokenKind::kCloseBracket) {
        return fail(current_.position, "expected ']' after the subscripts of " + field.label + ", found " +
                                           describe_token(current_));
      }
      if (!advance()) return kNoNode;
    }
    // Each mention gets its own entry, even for a label used before. The node's value is the
    // entry's index, which annotation reuses for the field references.
    tree_.fields.push_back(std::move(field));
    auto index = static_cast<std::uint32_t>(tree_.fields.size() - 1);
    return add(FilterNode{.op = FilterOp::kField, .position = position, .value = index}, {});
  }

  // Requires the digits to fill the spelling: "1.5" and "2e1" stop early, "0" is below 1, and
  // 5000000000 does not fit 32 bits.
  static bool whole_number(std::string_view spelling, std::uint32_t& value) {
    const char* last = spelling.data() + spelling.size();
    auto [end, ec] = std::from_chars(spelling.data(), last, value);
    return ec == std::errc() && end == last && value >= 1;
  }

  bool expect_close(std::uint32_t opened_at, const std::string& what) {
    // Steps past the ')'. This can still answer false, with error_ set, when the token after it is
    // malformed.
    if (current_.kind == TokenKind::kClose) return advance();
    fail(current_.position, "expected ')' to close " + what + " at " + std::to_string(opened_at) + ", found " +
                                describe_token(current_));
    return false;
  }

  // Counts a level of nesting before the parser recurses, so that a text of many '(' ends in an
  // error and does not exhaust the stack. Each success is paired with a decrement of depth_ once
  // the nested part is parsed.
  bool enter(std::uint32_t position) {
    if (depth_ < kMaxFilterDepth) {
      ++depth_;
      return true;
    }
    error_ = filter_error(FilterFault::kTooDeep, position,
                          "nested more than " + std::to_string(kMaxFilterDepth) + " deep");
    return false;
  }

  bool advance() {
    // Replaces the stored error with each token, so after a failure the parser must return without
    // calling advance again.
    error_ = lexer_.next(current_);
    return !error_;
  }

  // Returns kNoNode so that a caller can record the error and leave in one statement.
  std::uint32_t fail(std::uint32_t position, const std::string& what) {
    error_ = filter_error(FilterFault::kSyntax, position, what);
    return kNoNode;
  }

  // Writes the node's children as one contiguous run and appends the node, whose index is
  // returned. Children must have been added already. Three children added when the list holds 10
  // give first_child 10 and child_count 3.
  std::uint32_t add(FilterNode node, const std::vector<std::uint32_t>& children) {
    node.first_child = static_cast<std::uint32_t>(tree_.children.size());
    node.child_count = static_cast<std::uint32_t>(children.size());
    tree_.children.insert(tree_.children.end(), children.begin(), children.end());
    tree_.nodes.push_back(node);
    return static_cast<std::uint32_t>(tree_.nodes.size() - 1);
  }

  FilterLexer lexer_;
  FilterTree& tree_;
  FilterToken current_;
  std::optional<FilterError> error_;
  int depth_ = 0;
};

}  // namespace

std::optional<FilterError> parse_filter(std::string_view text, FilterTree& tree) {
  tree = FilterTree{};
  if (text.size() > kMaxFilterLength) {
    // The position is that of the first character over the limit.
    return filter_error(FilterFault::kTooLong, static_cast<std::uint32_t>(kMaxFilterLength + 1),
                        "the text is longer than " + std::to_string(kMaxFilterLength) + " characters");
  }
  std::optional<FilterError> error;
  try {
    error = Parser(text, tree).parse();
  } catch (const std::bad_alloc&) {
    error = filter_error(FilterFault::kOutOfMemory, 0, "out of memory parsing the filter");
  }
  // Partial nodes are dropped, so the caller gets either a complete tree or an empty one.
  if (error) tree = FilterTree{};
  return error;
}

}  // namespace filter

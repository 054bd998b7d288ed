// Splits a filter text into tokens: labels, keywords, numbers, quoted texts
// and signs. The lexer only finds where each token lies; the parser gives
// numbers and texts their values. It never reads past the text it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "filter/filter_error.h"

namespace filter {

enum class TokenKind : std::uint8_t {
  kEnd,
  kLabel,   // letters, digits, '_' and ':', starting with a letter or '_'
  kNumber,  // 12, 1.5, .5, 2e-3
  kText,    // 'it''s' or "say ""hi""": the spelling keeps the quotes
  kOpen,
  kClose,
  kOpenBracket,
  kCloseBracket,
  kComma,
  kMinus,
  kEqual,
  kNotEqual,
  kLess,
  kLessEqual,
  kGreater,
  kGreaterEqual,
  kAnd,  // the keywords, in any case
  kOr,
  kNot,
  kBetween,
  kIn,
};

struct FilterToken {
  TokenKind kind = TokenKind::kEnd;
  std::uint32_t position = 0;  // of its first character, from 1
  std::string_view spelling;   // as written
};

// Whether two labels or words are the same but for case (Windows-1252, as
// Hst$isftoupper folds it).
bool same_ignoring_case(std::string_view a, std::string_view b);

// How a token reads in a message: "AND", "')'", "the number 12", "the end of
// the text". Long or unprintable spellings are shortened and masked.
std::string describe_token(const FilterToken& token);

class FilterLexer {
 public:
  explicit FilterLexer(std::string_view text) : text_(text) {}

  // The next token, or the error of a character that starts none, a text
  // without its closing quote or a malformed number.
  std::optional<FilterError> next(FilterToken& token);

 private:
  std::optional<FilterError> number(FilterToken& token);
  std::optional<FilterError> quoted(FilterToken& token);

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace filter

/*
 * Cuts a filter text into tokens, one for each call of next. next skips white space, chooses by
 * the first character, and passes numbers and quoted texts to their own methods. Spellings are
 * views into the filter text, which must therefore outlive the tokens. The read position moves on
 * only when a token is complete, and at the end of the text further calls keep answering kEnd.
 */
#include "filter/filter_lexer.h"

#include <array>

#include "host/runtime.h"
#include "platform/falsewarnings.h"

namespace filter {
namespace {

constexpr std::size_t kShownSpelling = 24;  // characters of a token quoted in a message

// These tests compare with ASCII ranges and do not depend on the locale. A byte above 127 passes
// none of them, so outside quotes it ends a label and is then reported as unexpected.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
// A colon or digit may continue a label but not start one.
bool is_label_char(char c) { return is_letter(c) || is_digit(c) || c == ':'; }

struct Keyword {
  std::string_view name;
  TokenKind kind;
};
constexpr std::array<Keyword, 5> kKeywords = {{
    {"AND", TokenKind::kAnd},
    {"OR", TokenKind::kOr},
    {"NOT", TokenKind::kNot},
    {"BETWEEN", TokenKind::kBetween},
    {"IN", TokenKind::kIn},
}};

// The whole spelling must match, so "ORDER" is a label although it begins with OR. A field
// labelled like a keyword cannot be named in a filter.
TokenKind label_kind(std::string_view spelling) {
  for (const Keyword& keyword : kKeywords) {
    if (same_ignoring_case(spelling, keyword.name)) return keyword.kind;
  }
  return TokenKind::kLabel;
}

// A spelling fit for a message: at most kShownSpelling characters, anything
// but printable ASCII shown as '?'.
std::string shown(std::string_view spelling) {
  std::string out;
  for (std::size_t i = 0; i < spelling.size() && i < kShownSpelling; ++i) {
    char c = spelling[i];
    out += (c >= ' ' && c <= '~') ? c : '?';
  }
  if (spelling.size() > kShownSpelling) out += "...";
  return out;
}

// Counting from 1 leaves 0 free to mean that no position applies.
std::uint32_t position_of(std::size_t offset) { return static_cast<std::uint32_t>(offset + 1); }

}  // namespace

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts keep bytes above 127 from reaching the folding function as negative numbers.
    if (Hst$isftoupper(static_cast<unsigned char>(a[i])) != Hst$isftoupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

VLR_BEGIN_GCC_STRING_RESTRICT
std::string describe_token(const FilterToken& token) {
  switch (token.kind) {
    case TokenKind::kEnd: return "the end of the text";
    case TokenKind::kLabel: return "the label " + shown(token.spelling);
    case TokenKind::kNumber: return "the number " + shown(token.spelling);
    case TokenKind::kText: return "the text " + shown(token.spelling);
    case TokenKind::kAnd:
    case TokenKind::kOr:
    case TokenKind::kNot:
    case TokenKind::kBetween:
    case TokenKind::kIn: return shown(token.spelling);
    // The remaining kinds are signs, quoted so that they stand out in the sentence.
    default: return "'" + shown(token.spelling) + "'";
  }
}
VLR_END_GCC_STRING_RESTRICT

std::optional<FilterError> FilterLexer::next(FilterToken& token) {
  while (at_ < text_.size() && is_space(text_[at_])) ++at_;
  token.position = position_of(at_);
  if (at_ == text_.size()) {
    token.kind = TokenKind::kEnd;
    token.spelling = {};
    return std::nullopt;
  }
  const char c = text_[at_];
  if (is_letter(c)) {
    std::size_t end = at_ + 1;
    while (end < text_.size() && is_label_char(text_[end])) ++end;
    token.spelling = text_.substr(at_, end - at_);
    token.kind = label_kind(token.spelling);
    at_ = end;
    return std::nullopt;
  }
  // A point starts a number only when a digit follows, so ".5" is a number and a lone "." an
  // unexpected character.
  if (is_digit(c) || (c == '.' && at_ + 1 < text_.size() && is_digit(text_[at_ + 1]))) {
    return number(token);
  }
  if (c == '\'' || c == '"') return quoted(token);

  std::size_t length = 1;
  // At the end of the text the zero character matches neither '=' nor '>', so a final '<' is read
  // as a sign of its own.
  const char after = at_ + 1 < text_.size() ? text_[at_ + 1] : '\0';
  switch (c) {
    case '(': token.kind = TokenKind::kOpen; break;
    case ')': token.kind = TokenKind::kClose; break;
    case '[': token.kind = TokenKind::kOpenBracket; break;
    case ']': token.kind = TokenKind::kCloseBracket; break;
    case ',': token.kind = TokenKind::kComma; break;
    case '-': token.kind = TokenKind::kMinus; break;
    case '=': token.kind = TokenKind::kEqual; break;
    case '<':
      // The longer sign wins: "<=" and "<>" are one token each, while "< =" is two.
      token.kind = after == '=' ? TokenKind::kLessEqual
                   : after == '>' ? TokenKind::kNotEqual
                                  : TokenKind::kLess;
      if (after == '=' || after == '>') length = 2;
      break;
    case '>':
      token.kind = after == '=' ? TokenKind::kGreaterEqual : TokenKind::kGreater;
      if (after == '=') length = 2;
      break;
    default:
      return filter_error(FilterFault::kSyntax, token.position,
                          "unexpected character '" + shown(text_.substr(at_, 1)) + "'");
  }
  token.spelling = text_.substr(at_, length);
  at_ += length;
  return std::nullopt;
}

// Finds the extent only; the value is computed by the parser. A minus sign in front is a token of
// its own, but one inside an exponent belongs to the number.
std::optional<FilterError> FilterLexer::number(FilterToken& token) {
  std::size_t end = at_;
  while (end < text_.size() && is_digit(text_[end])) ++end;
  if (end < text_.size() && text_[end] == '.') {
    ++end;
    while (end < text_.size() && is_digit(text_[end])) ++end;
  }
  if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
    // The exponent is taken only if a digit follows its optional sign. In "2e" the end stays after
    // the 2, and the test below then refuses the leftover "e".
    std::size_t exponent = end + 1;
    if (exponent < text_.size() && (text_[exponent] == '+' || text_[exponent] == '-')) ++exponent;
    if (exponent < text_.size() && is_digit(text_[exponent])) {
      end = exponent;
      while (end < text_.size() && is_digit(text_[end])) ++end;
    }
  }
  // A number must not run straight into a label or another point. "12abc" and "1.2.3" are reported
  // whole, not split into two tokens that would give a more puzzling error.
  if (end < text_.size() && (is_label_char(text_[end]) || text_[end] == '.')) {
    while (end < text_.size() && (is_label_char(text_[end]) || text_[end] == '.')) ++end;
    return filter_error(FilterFault::kSyntax, token.position,
                        "malformed number " + shown(text_.substr(at_, end - at_)));
  }
  token.kind = TokenKind::kNumber;
  token.spelling = text_.substr(at_, end - at_);
  at_ = end;
  return std::nullopt;
}

// Entered at the opening quote. The other kind of quote is an ordinary character inside, and ''
// alone is an empty text whose spelling is just the two quotes.
std::optional<FilterError> FilterLexer::quoted(FilterToken& token) {
  const char quote = text_[at_];
  std::size_t end = at_ + 1;
  for (;;) {
    if (end >= text_.size()) {
      return filter_error(FilterFault::kSyntax, token.position,
                          std::string("text without its closing ") + quote);
    }
    if (text_[end] == quote) {
      // In 'it''s' the two middle quotes are stepped over together, so the text ends at the last
      // one.
      if (end + 1 < text_.size() && text_[end + 1] == quote) {
        end += 2;  // a doubled quote stands for one
        continue;
      }
      ++end;
      break;
    }
    ++end;
  }
  token.kind = TokenKind::kText;
  token.spelling = text_.substr(at_, end - at_);
  at_ = end;
  return std::nullopt;
}

}  // namespace filter

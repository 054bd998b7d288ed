#include "api/json.h"

#include "api/ansitext.h"
#include "platform/falsewarnings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

namespace vlr::api {
namespace {

// Deeper nesting than any schema needs is refused before the stack suffers.
constexpr int kMaxDepth = 64;
// An array or object goes on one line when it fits in this many characters.
constexpr std::size_t kShortLine = 96;

}  // namespace

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  Json read_document() {
    Json value = read_value(0);
    skip_spaces();
    if (at_ < text_.size()) fail("text after the value");
    return value;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    int line = 1;
    int column = 1;
    for (std::size_t i = 0; i < at_ && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    throw JsonSyntaxError("JSON line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
                              what,
                          line, column);
  }

  void skip_spaces() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  // Spaces are skipped even when c is not there, so at_ may have moved although the result is
  // false.
  bool take(char c) {
    skip_spaces();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  void expect(char c, const char* what) {
    if (!take(c)) fail(std::string("expected ") + what);
  }

  // Skips no spaces and does not look at what follows: in truex the word is taken, and the x is
  // refused by the next step.
  bool take_word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // The whole document has depth 0 and each array or object around a value adds one, so a value at
  // depth 65 is refused.
  Json read_value(int depth) {
    if (depth > kMaxDepth) fail("nested too deeply");
    skip_spaces();
    if (at_ >= text_.size()) fail("expected a value");
    const char c = text_[at_];
    if (c == '{') return read_object(depth);
    if (c == '[') return read_array(depth);
    if (c == '"') return Json::string(read_string());
    if (take_word("true")) return Json::boolean(true);
    if (take_word("false")) return Json::boolean(false);
    if (take_word("null")) return Json();
    if (c == '-' || (c >= '0' && c <= '9')) return read_number();
    fail("expected a value");
  }

  Json read_object(int depth) {
    ++at_;
    Json object = Json::object();
    if (take('}')) return object;
    std::unordered_set<std::string> names;  // so that a large object is read in linear time
    do {
      skip_spaces();
      if (at_ >= text_.size() || text_[at_] != '"') fail("expected a member name");
      std::string name = read_string();
      if (!names.insert(name).second) fail("member \"" + name + "\" given twice");
      expect(':', "':'");
      object.set(std::move(name), read_value(depth + 1));
    } while (take(','));
    expect('}', "',' or '}'");
    return object;
  }

  Json read_array(int depth) {
    ++at_;
    Json array = Json::array();
    if (take(']')) return array;
    do {
      array.push(read_value(depth + 1));
    } while (take(','));
    expect(']', "',' or ']'");
    return array;
  }

  unsigned read_hex4() {
    if (at_ + 4 > text_.size()) fail("a \\u escape needs four hex digits");
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        fail("a \\u escape needs four hex digits");
      }
    }
    return value;
  }

  char32_t read_escaped_character() {
    unsigned unit = read_hex4();
    if (unit >= 0xDC00 && unit <= 0xDFFF) fail("a lone low surrogate");
    if (unit < 0xD800 || unit > 0xDBFF) return unit;
    if (!take_word("\\u")) fail("a high surrogate without its low one");
    unsigned low = read_hex4();
    if (low < 0xDC00 || low > 0xDFFF) fail("a high surrogate without its low one");
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }

  std::string read_string() {
    ++at_;
    std::string out;
    for (;;) {
      if (at_ >= text_.size()) fail("a text without its closing quote");
      const char c = text_[at_];
      if (c == '"') {
        ++at_;
        return out;
      }
      // Without the cast, a byte of a longer UTF-8 character would be negative where char is
      // signed and pass for a control character.
      if (static_cast<unsigned char>(c) < 0x20) fail("a control character inside a text");
      if (c == '\\') {
        ++at_;
        if (at_ >= text_.size()) fail("a text without its closing quote");
        const char e = text_[at_++];
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': append_utf8(out, read_escaped_character()); break;
          // Steps back so that the position reported is that of the unknown letter.
          default: --at_; fail("an unknown escape");
        }
        continue;
      }
      const std::size_t start = at_;
      if (!next_utf8(text_, at_)) fail("a text that is not UTF-8");
      out.append(text_.substr(start, at_ - start));
    }
  }

  Json read_number() {
    const std::size_t start = at_;
    bool integral = true;
    if (text_[at_] == '-') ++at_;
    const auto digits = [&] {
      const std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ - from;
    };
    const std::size_t first_digit = at_;
    if (digits() == 0) fail("a number without digits");
    // 0 and 0.5 pass, 01 and -01 do not, because the count starts after the sign.
    if (text_[first_digit] == '0' && at_ - first_digit > 1) fail("a number with a leading zero");
    if (at_ < text_.size() && text_[at_] == '.') {
      integral = false;
      ++at_;
      if (digits() == 0) fail("a number without digits after its point");
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      integral = false;
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (digits() == 0) fail("a number without digits in its exponent");
    }
    const std::string literal(text_.substr(start, at_ - start));
    if (integral) {
      // strtoll does not clear errno on success, so it is cleared first. 9223372036854775808, one
      // above the largest 64-bit integer, sets it and falls through to be kept as a double; 1e2
      // skips this branch and is a double as well.
      errno = 0;
      const long long value = std::strtoll(literal.c_str(), nullptr, 10);
      if (errno == 0) return Json::integer(value);
    }
    const double value = std::strtod(literal.c_str(), nullptr);
    if (!std::isfinite(value)) fail("a number out of range");
    return Json::number(value);
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

Json Json::of(Kind kind) {
  Json j;
  j.kind_ = kind;
  return j;
}

Json Json::boolean(bool value) {
  Json j = of(Kind::kBool);
  j.boolean_ = value;
  return j;
}

// Filled as a double too, so as_number works for both; above 2^53 the double may be rounded, while
// integer_ stays exact.
Json Json::integer(std::int64_t value) {
  Json j = number(static_cast<double>(value));
  j.integral_ = true;
  j.integer_ = value;
  return j;
}

Json Json::number(double value) {
  Json j = of(Kind::kNumber);
  j.number_ = value;
  return j;
}

Json Json::string(std::string value) {
  Json j = of(Kind::kString);
  j.text_ = std::move(value);
  return j;
}

Json Json::array() { return of(Kind::kArray); }
Json Json::object() { return of(Kind::kObject); }

const Json* Json::find(std::string_view name) const {
  for (const Member& m : members_) {
    if (m.first == name) return &m.second;
  }
  return nullptr;
}

// The reference holds until the next push, which may move the items.
Json& Json::push(Json item) {
  items_.push_back(std::move(item));
  return items_.back();
}

Json& Json::set(std::string name, Json value) {
  members_.emplace_back(std::move(name), std::move(value));
  return members_.back().second;
}

// Bytes from 0x80 up pass through unchanged, so UTF-8 text stays UTF-8.
std::string json_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

namespace {

std::string write_scalar(const Json& value) {
  switch (value.kind()) {
    case Json::Kind::kNull: return "null";
    case Json::Kind::kBool: return value.as_bool() ? "true" : "false";
    case Json::Kind::kString: return json_quote(value.as_string());
    case Json::Kind::kNumber: {
      if (value.is_integer()) return std::to_string(value.as_integer());
      char text[32];
      // 17 significant digits are enough for a finite double to read back as the same value.
      std::snprintf(text, sizeof text, "%.17g", value.as_number());
      return text;
    }
    default: return "";
  }
}

bool is_container(const Json& value) {
  return value.kind() == Json::Kind::kArray || value.kind() == Json::Kind::kObject;
}

std::string write_compact(const Json& value) {
  if (!is_container(value)) return write_scalar(value);
  const bool array = value.kind() == Json::Kind::kArray;
  std::string out = array ? "[" : "{";
  bool first = true;
  if (array) {
    for (const Json& item : value.items()) {
      out += (first ? "" : ", ") + write_compact(item);
      first = false;
    }
  } else {
    for (const Json::Member& m : value.members()) {
      out += (first ? "" : ", ") + json_quote(m.first) + ": " + write_compact(m.second);
      first = false;
    }
  }
  return out + (array ? "]" : "}");
}

// indent is the column of the closing bracket, and lead the number of characters already on the
// line before value, so that a value after a long name has less room.
VLR_BEGIN_GCC_STRING_RESTRICT
void write_pretty(const Json& value, int indent, std::size_t lead, std::string& out) {
  if (!is_container(value)) {
    out += write_scalar(value);
    return;
  }
  std::string compact = write_compact(value);
  // The outermost array or object is broken up even when short. Further in, with lead 20, a
  // compact text of 76 characters stays on the line and one of 77 does not.
  if (indent > 0 && lead + compact.size() <= kShortLine) {
    out += compact;
    return;
  }
  const bool array = value.kind() == Json::Kind::kArray;
  const std::string inner(static_cast<std::size_t>(indent + 2), ' ');
  out += array ? "[" : "{";
  bool first = true;
  const auto next = [&] {
    out += first ? "\n" : ",\n";
    out += inner;
    first = false;
  };
  if (array) {
    for (const Json& item : value.items()) {
      next();
      write_pretty(item, indent + 2, inner.size(), out);
    }
  } else {
    for (const Json::Member& m : value.members()) {
      next();
      const std::string name = json_quote(m.first) + ": ";
      out += name;
      write_pretty(m.second, indent + 2, inner.size() + name.size(), out);
    }
  }
  // With no items no line was begun, and the brackets close at once as {} or [].
  if (!first) out += "\n" + std::string(static_cast<std::size_t>(indent), ' ');
  out += array ? "]" : "}";
}
VLR_END_GCC_STRING_RESTRICT

}  // namespace

std::string Json::write() const {
  std::string out;
  write_pretty(*this, 0, 0, out);
  return out + "\n";
}

Json parse_json(std::string_view text) { return JsonReader(text).read_document(); }

}  // namespace vlr::api

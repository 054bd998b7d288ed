#include "host/traceline.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "host/runtime.h"

namespace host {
namespace {

constexpr char kQuote = '"';

// Appends to out without clearing it. a"b becomes "a""b", which read_value undoes; a control
// character becomes '?' and cannot be recovered. The cast keeps bytes from 0x80 up from counting
// as control characters where char is signed.
void append_quoted(std::string& out, std::string_view text) {
  out += kQuote;
  for (char c : text) {
    if (c == kQuote) {
      out += "\"\"";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      out += '?';
    } else {
      out += c;
    }
  }
  out += kQuote;
}

// Writes the value as it stands, so one that may hold spaces or quotes must pass through
// append_quoted first.
void append_field(std::string& out, const char* name, std::string_view value) {
  out += ' ';
  out += name;
  out += '=';
  out += value;
}

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::string seconds(long ticks) {
  const char* sign = ticks < 0 ? "-" : "";
  const unsigned long magnitude = ticks < 0 ? 0ul - static_cast<unsigned long>(ticks) : static_cast<unsigned long>(ticks);
  char text[32];
  std::snprintf(text, sizeof text, "%s%lu.%02lu", sign, magnitude / kClockTicksPerSecond,
                magnitude % kClockTicksPerSecond);
  return text;
}

// Splits the text after the leading words into name=value fields.
struct Field {
  std::string name;
  std::string value;
};

// Reads a value starting at at and leaves at just behind it, past the closing quote of a quoted
// one. An unquoted value ends at a space or the end of the text and may be empty.
bool read_value(std::string_view text, std::size_t& at, std::string& value) {
  value.clear();
  if (at < text.size() && text[at] == kQuote) {
    for (++at; at < text.size(); ++at) {
      if (text[at] != kQuote) {
        value += text[at];
      } else if (at + 1 < text.size() && text[at + 1] == kQuote) {
        // Two quotes in a row stand for one; the extra step skips the second so that it is not
        // taken as the closing quote.
        value += kQuote;
        ++at;
      } else {
        ++at;
        return true;
      }
    }
    return false;  // no closing quote
  }
  while (at < text.size() && text[at] != ' ') value += text[at++];
  return true;
}

std::optional<std::vector<Field>> read_fields(std::string_view text) {
  std::vector<Field> fields;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    const std::size_t equals = text.find('=', at);
    if (equals == std::string_view::npos) return std::nullopt;
    Field field{std::string(text.substr(at, equals - at)), {}};
    // A space in the name means there were loose words before the '=', so free text with an '='
    // somewhere in it is refused.
    if (field.name.empty() || field.name.find(' ') != std::string::npos) return std::nullopt;
    at = equals + 1;
    if (!read_value(text, at, field.value)) return std::nullopt;
    fields.push_back(std::move(field));
  }
  return fields;
}

// Succeeds only when the number uses up the whole text: "24" is read, while "24x", an empty text
// or a value out of Number's range fails.
template <typename Number>
bool read_number(const std::string& text, Number& number, int base = 10) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (base == 16) {
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    // from_chars does not accept a 0x prefix in base 16, so it is checked and stepped over here.
    first += 2;
  }
  auto [end, problem] = std::from_chars(first, last, number, base);
  return problem == std::errc() && end == last;
}

// "12.34" seconds as 1234 ticks.
bool read_ticks(const std::string& text, long& ticks) {
  const std::size_t point = text.find('.');
  if (point == std::string::npos || text.size() - point != 3) return false;
  const bool negative = !text.empty() && text[0] == '-';
  long whole = 0, hundredths = 0;
  if (!read_number(text.substr(negative ? 1 : 0, point - (negative ? 1 : 0)), whole) ||
      !read_number(text.substr(point + 1), hundredths)) {
    return false;
  }
  ticks = whole * kClockTicksPerSecond + hundredths;
  if (negative) ticks = -ticks;
  return true;
}

// The next word of text from at, up to a space.
std::string_view next_word(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && text[at] != ' ') ++at;
  std::string_view word = text.substr(start, at - start);
  // Steps over one space only, so a doubled space makes the next word empty, which
  // parse_trace_line refuses for the clock and the driver.
  if (at < text.size()) ++at;
  return word;
}

}  // namespace

std::string format_trace_line(const TraceLine& line) {
  std::string out = line.time;
  out += ' ';
  out += line.who;
  append_field(out, "pid", std::to_string(line.process));
  std::string quoted;
  append_quoted(quoted, line.file);
  append_field(out, "file", quoted);
  append_field(out, "op", line.operation);
  append_field(out, "code", std::to_string(line.code));
  // append_quoted only appends, so the shared buffer must be emptied before each further text.
  quoted.clear();
  append_quoted(quoted, line.key);
  append_field(out, "key", quoted);
  append_field(out, "error", std::to_string(line.error));
  quoted.clear();
  append_quoted(quoted, line.meaning);
  append_field(out, "meaning", quoted);
  append_field(out, "elapsed", seconds(line.ticks));
  // Tests whether a value is present, not whether it is nonzero, so a state word of 0 is still
  // written.
  if (line.state_word) append_field(out, "state", hex(*line.state_word));
  if (line.host_flags) append_field(out, "flags", hex(*line.host_flags));
  if (line.thread) append_field(out, "thread", std::to_string(*line.thread));
  return out;
}

std::optional<TraceLine> parse_trace_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  TraceLine line;
  std::size_t at = 0;
  const std::string_view date = next_word(text, at);
  const std::string_view clock = next_word(text, at);
  const std::string_view who = next_word(text, at);
  // The date is checked by its length alone. An '=' in the third word means the driver's name is
  // missing and a field stands in its place.
  if (date.size() != 10 || clock.empty() || who.empty() || who.find('=') != std::string_view::npos) {
    return std::nullopt;
  }
  line.time = std::string(date) + " " + std::string(clock);
  line.who = who;
  std::optional<std::vector<Field>> fields = read_fields(text.substr(at));
  if (!fields) return std::nullopt;
  bool has_op = false, has_code = false, has_error = false, has_elapsed = false;
  for (const Field& f : *fields) {
    bool good = true;
    if (f.name == "pid") {
      good = read_number(f.value, line.process);
    } else if (f.name == "file") {
      line.file = f.value;
    } else if (f.name == "op") {
      line.operation = f.value;
      // An empty op counts as missing, though the field itself is well formed.
      has_op = !f.value.empty();
    } else if (f.name == "code") {
      // Sets both flags from one result: a bad number ends the parse through good, and has_code
      // records that the field was there. When a name is repeated, the last value stays.
      good = has_code = read_number(f.value, line.code);
    } else if (f.name == "key") {
      line.key = f.value;
    } else if (f.name == "error") {
      good = has_error = read_number(f.value, line.error);
    } else if (f.name == "meaning") {
      line.meaning = f.value;
    } else if (f.name == "elapsed") {
      good = has_elapsed = read_ticks(f.value, line.ticks);
    } else if (f.name == "state") {
      std::uint32_t v = 0;
      good = read_number(f.value, v, 16);
      line.state_word = v;
    } else if (f.name == "flags") {
      std::uint32_t v = 0;
      good = read_number(f.value, v, 16);
      line.host_flags = v;
    } else if (f.name == "thread") {
      std::uint32_t v = 0;
      good = read_number(f.value, v);
      line.thread = v;
    }
    if (!good) return std::nullopt;
  }
  if (!has_op || !has_code || !has_error || !has_elapsed) return std::nullopt;
  return line;
}

}  // namespace host

/*
 * Converts between the bytes of one stored field value and its text, by the type code in a
 * ValueShape. For reading, value_text sends whole numbers to whole_text and the other types
 * through a switch; bytes that give no value of their type come out in hex. For writing,
 * put_value_text follows the same dispatch, and the helpers here check the whole text before they
 * touch the bytes, so their refusals change nothing. The two directions have to agree on padding,
 * terminators and length bytes, or a written value would not read back.
 */
#include "api/valuetext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "api/datetimetext.h"
#include "api/numbertext.h"
#include "host/typecodes.h"
#include "vellanor/schema.h"

namespace vlr::api {
namespace {

constexpr std::size_t kLongestPString = 255;  // its length is one byte

ValueText special(std::string text) { return {ValueText::kSpecial, std::move(text)}; }

bool rest_is_zero(const std::uint8_t* at, std::size_t from, std::int32_t size) {
  for (auto i = static_cast<std::int32_t>(from); i < size; ++i) {
    if (at[i] != 0) return false;
  }
  return true;
}

// A FLOAT or DOUBLE lies in the first bytes of its field; a field too
// narrow holds none, and one wider keeps zeros after it.
template <typename T>
std::optional<T> load_real(const std::uint8_t* at, std::int32_t size) {
  // A 4-byte float in a 6-byte field counts only if bytes 4 and 5 are zero. With anything else
  // there, a plain number would hide those bytes, so callers show the field in hex.
  if (size < static_cast<std::int32_t>(sizeof(T)) || !rest_is_zero(at, sizeof(T), size)) return std::nullopt;
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

template <typename T>
ValueProblem put_real(const ValueShape& shape, std::string_view text, std::uint8_t* at) {
  if (shape.size < static_cast<std::int32_t>(sizeof(T))) {
    return ValueProblem::of(ValueProblem::kNotWritable, "a " + shape_name(shape) + " holds no number");
  }
  T value = 0;
  // The type's name is spelt only for a refusal.
  if (parse_real(text, std::string(), value)) return parse_real(text, shape_name(shape), value);
  // Clears the bytes beyond the value in a wider field; load_real refuses the field if they are
  // not zero.
  std::memset(at, 0, static_cast<std::size_t>(shape.size));
  std::memcpy(at, &value, sizeof value);
  return {};
}

ValueText whole_text(const ValueShape& shape, const std::uint8_t* at) {
  const std::optional<std::int64_t> value = load_whole(at, shape.size, is_signed(shape.type));
  if (!value) return special(hex_text(at, shape.size));
  return {ValueText::kNumber, std::to_string(*value)};
}

ValueText date_or_time_text(const ValueShape& shape, const std::uint8_t* at) {
  const std::optional<std::int64_t> stored = load_whole(at, shape.size, false);
  if (!stored) return special(hex_text(at, shape.size));
  if (*stored == kNoDateOrTime) return {ValueText::kNothing, {}};
  // Without this check the cast would drop high bits: 4294967297 would become 1 and could pass for
  // a real date or time.
  if (*stored <= UINT32_MAX) {
    const auto number = static_cast<std::uint32_t>(*stored);
    std::optional<std::string> text = shape.type == host::type::kDate ? date_text(number) : time_text(number);
    if (text) return {ValueText::kText, std::move(*text)};
  }
  return special(std::to_string(*stored));  // a stored number that is no date or time
}

ValueProblem put_whole(const ValueShape& shape, std::string_view text, std::uint8_t* at) {
  std::int64_t value = 0;
  // The limits follow the field's actual size, so a LONG of 3 bytes refuses numbers that a full
  // LONG takes.
  const WholeRange range = whole_range(shape.size, is_signed(shape.type));
  // As in put_real, a refused text is parsed a second time to get the type's name into the
  // message; a text that is taken never pays for building that name.
  if (parse_whole(text, range, std::string(), value)) return parse_whole(text, range, shape_name(shape), value);
  store_whole(at, shape.size, value);
  return {};
}

ValueProblem put_date_or_time(const ValueShape& shape, std::string_view text, std::uint8_t* at) {
  const bool date = shape.type == host::type::kDate;
  const std::optional<std::uint32_t> stored = date ? parse_date(text) : parse_time(text);
  if (!stored) {
    return ValueProblem::of(ValueProblem::kMalformed, date ? "not a date (YYYY-MM-DD, years 0001 to 9999)"
                                                           : "not a time (hh:mm:ss.cc, 00:00 to 23:59:59.99)");
  }
  // The text is a valid date or time by now, but a narrow field may lack the bytes for its number.
  // Storing it anyway would cut it to a different value, so this is out of range and not
  // malformed.
  if (static_cast<std::int64_t>(*stored) > whole_range(shape.size, false).high) {
    return ValueProblem::of(ValueProblem::kOutOfRange, "out of range: " + std::string(text) + " needs more than the " +
                                                           std::to_string(shape.size) + " bytes of this " +
                                                           shape_name(shape));
  }
  store_whole(at, shape.size, *stored);
  return {};
}

ValueProblem put_boolean(const ValueShape& shape, std::string_view text, std::uint8_t* at) {
  // The match is exact: "True", "yes" and the empty text are refused.
  const bool yes = text == "true" || text == "1";
  if (!yes && text != "false" && text != "0") {
    return ValueProblem::of(ValueProblem::kMalformed, "not a boolean (true or false)");
  }
  store_whole(at, shape.size, yes ? 1 : 0);
  return {};
}

ValueProblem too_long(std::size_t most, const ValueShape& shape) {
  return ValueProblem::of(ValueProblem::kTooLong, "longer than the " + std::to_string(most) + " characters a " +
                                                      shape_name(shape) + " of this size holds");
}

// Characters that fit after the length byte: 19 for a size of 20, but 255 for a size of 300, since
// one byte cannot count further.
std::size_t pstring_room(std::int32_t size) {
  return size <= 0 ? 0 : std::min(static_cast<std::size_t>(size) - 1, kLongestPString);
}

ValueProblem put_text(const ValueShape& shape, std::string_view text, std::uint8_t* at) {
  const auto size = static_cast<std::size_t>(std::max(shape.size, 0));
  switch (shape.type) {
    case host::type::kCString:
      // Size 0 is tested first because size - 1 is unsigned and would wrap to a huge limit. One
      // byte is kept for the terminator, so a CSTRING of 10 takes 9 characters.
      if (size == 0 || text.size() > size - 1) return too_long(size == 0 ? 0 : size - 1, shape);
      // text_view stops at the first zero byte, so anything after an embedded one would be lost on
      // reading.
      if (text.find('\0') != std::string_view::npos) {
        return ValueProblem::of(ValueProblem::kMalformed, "a CSTRING cannot hold the character U+0000");
      }
      // Zeroing the whole field also supplies the terminator, as the text is at least one byte
      // shorter than the field.
      std::memset(at, 0, size);
      std::memcpy(at, text.data(), text.size());
      return {};
    case host::type::kPString:
      // A PSTRING needs no check for zero characters: its length byte, not a terminator, says
      // where the text ends.
      if (text.size() > pstring_room(shape.size)) return too_long(pstring_room(shape.size), shape);
      std::memset(at, 0, size);
      at[0] = static_cast<std::uint8_t>(text.size());
      std::memcpy(at + 1, text.data(), text.size());
      return {};
    default:
      if (text.size() > size) return too_long(size, shape);
      // Spaces fill the rest and text_view strips them again, so trailing spaces in the given text
      // do not survive: "ab " reads back as "ab".
      std::memset(at, ' ', size);
      std::memcpy(at, text.data(), text.size());
      return {};
  }
}

}  // namespace

bool is_whole_number(std::uint8_t type) {
  switch (type) {
    case host::type::kByte:
    case host::type::kShort:
    case host::type::kUnsignedShort:
    case host::type::kLong:
    case host::type::kUnsignedLong:
    case host::type::kMemoReference:
    case host::type::kBlobReference: return true;
    default: return false;
  }
}

bool is_signed(std::uint8_t type) {
  return type == host::type::kShort || type == host::type::kLong || type == host::type::kBoolean;
}

bool has_text_form(std::uint8_t type) {
  // The range test relies on the numeric order of the type codes; a code placed between kByte and
  // kDecimal counts as having a text form.
  return (type >= host::type::kByte && type <= host::type::kDecimal) || host::type::is_text(type) ||
         type == host::type::kMemoReference || type == host::type::kBlobReference || type == host::type::kBoolean;
}

std::string shape_name(const ValueShape& shape) {
  if (shape.type == host::type::kDecimal) return decimal_name(shape.size, shape.decimals);
  std::string name = vlr::type_name(static_cast<vlr::FieldType>(shape.type));
  const std::int32_t fixed = host::type::fixed_size(shape.type);
  // The size is named only when it differs from the type's fixed one. Types whose fixed_size is 0
  // never show it.
  if (fixed != 0 && shape.size != fixed) name += " of " + std::to_string(shape.size) + " bytes";
  return name;
}

std::string hex_text(const std::uint8_t* at, std::int32_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex = "0x";
  for (std::int32_t i = 0; i < size; ++i) {
    // High half first, bytes in stored order: 0x0a followed by 0xff gives "0x0aff".
    hex += kDigits[at[i] >> 4];
    hex += kDigits[at[i] & 15];
  }
  return hex;
}

std::string_view text_view(const ValueShape& shape, const std::uint8_t* at) {
  // The result points into the field's own bytes, so it is good only while they stay in place and
  // unchanged.
  const char* chars = reinterpret_cast<const char*>(at);
  const auto size = static_cast<std::size_t>(std::max(shape.size, 0));
  switch (shape.type) {
    // strnlen stops at the field's end, so a CSTRING that lacks its terminator reads as the full
    // field.
    case host::type::kCString: return {chars, strnlen(chars, size)};
    case host::type::kPString:
      if (size == 0) return {};
      // The stored length byte may claim more than the field has: 200 in a field of 5 is cut to 4,
      // which keeps the view inside the field.
      return {chars + 1, std::min<std::size_t>(at[0], size - 1)};
    default: {  // STRING and GROUP: spaces pad them, and zeros where a program left them
      // Works back from the end over spaces and zeros in any mix; those inside or before the text
      // stay.
      std::size_t length = size;
      while (length > 0 && (chars[length - 1] == ' ' || chars[length - 1] == '\0')) --length;
      return {chars, length};
    }
  }
}

ValueText value_text(const ValueShape& shape, const std::uint8_t* at) {
  if (is_whole_number(shape.type)) return whole_text(shape, at);
  switch (shape.type) {
    case host::type::kBoolean: {
      const std::optional<std::int64_t> value = load_whole(at, shape.size, true);
      if (!value) return special(hex_text(at, shape.size));
      // Every nonzero number reads as true, though put_boolean writes just 1.
      return {ValueText::kBoolean, *value != 0 ? "true" : "false"};
    }
    case host::type::kDate:
    case host::type::kTime: return date_or_time_text(shape, at);
    case host::type::kFloat: {
      const std::optional<float> value = load_real<float>(at, shape.size);
      if (!value) return special(hex_text(at, shape.size));
      // Infinity and NaN still get their text, but marked special so that a JSON writer does not
      // emit them as bare numbers.
      return {std::isfinite(*value) ? ValueText::kNumber : ValueText::kSpecial, real_text(*value)};
    }
    case host::type::kDouble: {
      const std::optional<double> value = load_real<double>(at, shape.size);
      if (!value) return special(hex_text(at, shape.size));
      return {std::isfinite(*value) ? ValueText::kNumber : ValueText::kSpecial, real_text(*value)};
    }
    case host::type::kDecimal: {
      std::optional<std::string> text = decimal_text(at, shape.size, shape.decimals);
      if (!text) return special(hex_text(at, shape.size));
      return {ValueText::kNumber, std::move(*text)};
    }
    case host::type::kString:
    case host::type::kCString:
    case host::type::kPString:
    case host::type::kGroup: return {ValueText::kText, std::string(text_view(shape, at))};
    default: return {ValueText::kText, hex_text(at, shape.size)};
  }
}

ValueProblem put_value_text(const ValueShape& shape, std::string_view text, std::uint8_t* at) {
  // Has to stay in step with value_text: a type handled differently in the two would be written in
  // one form and read in another.
  if (is_whole_number(shape.type)) return put_whole(shape, text, at);
  switch (shape.type) {
    case host::type::kBoolean: return put_boolean(shape, text, at);
    case host::type::kDate:
    case host::type::kTime: return put_date_or_time(shape, text, at);
    case host::type::kFloat: return put_real<float>(shape, text, at);
    case host::type::kDouble: return put_real<double>(shape, text, at);
    case host::type::kDecimal: return put_decimal(text, shape.size, shape.decimals, at);
    case host::type::kString:
    case host::type::kCString:
    case host::type::kPString:
    case host::type::kGroup: return put_text(shape, text, at);
    default: return ValueProblem::of(ValueProblem::kNotWritable, "a " + shape_name(shape) + " cannot be written");
  }
}

}  // namespace vlr::api

// Records and the typed access to their fields.
#include "vellanor/record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "api/ansitext.h"
#include "api/shape.h"
#include "api/valuetext.h"

namespace vlr {
inline namespace v1 {
namespace {

using api::Item;

constexpr int kDecimalSignNegative = 0xF;

[[noreturn]] void refuse(const std::string& name, const std::string& why) {
  throw std::invalid_argument(name + ": " + why);
}

bool is_text(FieldType type) {
  return type == FieldType::kString || type == FieldType::kCString || type == FieldType::kPString ||
         type == FieldType::kGroup;
}

bool is_signed(FieldType type) {
  return type == FieldType::kShort || type == FieldType::kLong || type == FieldType::kBool;
}

bool is_whole(FieldType type) {
  switch (type) {
    case FieldType::kByte: case FieldType::kShort: case FieldType::kUShort: case FieldType::kDate:
    case FieldType::kTime: case FieldType::kLong: case FieldType::kULong: case FieldType::kBool:
    case FieldType::kMemoReference: case FieldType::kBlobReference:
      return true;
    default:
      return false;
  }
}

std::int64_t load_whole(const std::uint8_t* at, std::int32_t size, bool with_sign) {
  std::uint64_t raw = 0;
  for (std::int32_t i = size - 1; i >= 0; --i) raw = (raw << 8) | at[i];
  if (with_sign && size < 8 && (raw >> (size * 8 - 1)) != 0) raw |= ~std::uint64_t{0} << (size * 8);
  return static_cast<std::int64_t>(raw);
}

void store_whole(std::uint8_t* at, std::int32_t size, std::int64_t value) {
  auto raw = static_cast<std::uint64_t>(value);
  for (std::int32_t i = 0; i < size; ++i, raw >>= 8) at[i] = static_cast<std::uint8_t>(raw);
}

// The i-th digit of a packed decimal, most significant first: the first
// byte's high nibble is the sign, every other nibble one digit.
char decimal_digit(const std::uint8_t* at, std::size_t i) {
  const std::size_t nibble = i + 1;
  const std::uint8_t byte = at[nibble / 2];
  return static_cast<char>('0' + ((nibble % 2 == 0 ? byte >> 4 : byte & 0x0F) % 10));
}

// -12.34 for a packed decimal: no leading zeros before the point (one zero
// for a whole part of none), every place after it, no sign for zero. Made
// in one string, as exports and the Python module read each decimal so.
std::string decimal_text(const std::uint8_t* at, std::int32_t size, int decimals) {
  const std::size_t count = 2 * static_cast<std::size_t>(size) - 1;
  const auto places = static_cast<std::size_t>(decimals);
  const std::size_t whole = places <= count ? count - places : count;
  bool zero = true;
  for (std::size_t i = 0; i < count && zero; ++i) zero = decimal_digit(at, i) == '0';
  std::string text;
  text.reserve(count + 3);
  if ((at[0] >> 4) == kDecimalSignNegative && !zero) text.push_back('-');
  std::size_t first = 0;
  while (first < whole && decimal_digit(at, first) == '0') ++first;
  if (first == whole) text.push_back('0');
  for (std::size_t i = first; i < whole; ++i) text.push_back(decimal_digit(at, i));
  if (whole < count) {
    text.push_back('.');
    for (std::size_t i = whole; i < count; ++i) text.push_back(decimal_digit(at, i));
  }
  return text;
}

// Stores text such as -12.345 as a packed decimal, rounding half away from
// zero to the field's places. False when the text is no number.
bool store_decimal(std::uint8_t* at, std::int32_t size, int decimals, std::string_view text,
                   const std::string& name) {
  bool negative = false;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string whole, fraction;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') whole += text[i++];
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') fraction += text[i++];
  }
  if (i != text.size() || (whole.empty() && fraction.empty())) return false;
  bool round_up = fraction.size() > static_cast<std::size_t>(decimals) &&
                  fraction[static_cast<std::size_t>(decimals)] >= '5';
  fraction.resize(static_cast<std::size_t>(decimals), '0');
  std::string digits = whole + fraction;
  for (std::size_t d = digits.size(); round_up && d-- > 0;) {
    round_up = digits[d] == '9';
    digits[d] = round_up ? '0' : static_cast<char>(digits[d] + 1);
  }
  if (round_up) digits.insert(digits.begin(), '1');
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  const std::size_t room = static_cast<std::size_t>(2 * size - 1);
  if (digits.size() > room) throw std::out_of_range(name + ": " + std::string(text) + " has too many digits");
  digits.insert(0, room - digits.size(), '0');
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  at[0] = static_cast<std::uint8_t>(((negative && !zero) ? kDecimalSignNegative << 4 : 0) | (digits[0] - '0'));
  for (std::int32_t b = 1; b < size; ++b) {
    at[b] = static_cast<std::uint8_t>(((digits[2 * b - 1] - '0') << 4) | (digits[2 * b] - '0'));
  }
  return true;
}

std::string whole_text(std::int64_t value) { return std::to_string(value); }

// A date is stored as the number yyyymmdd for years 1 to 9999, a time as
// the hundredths of a second since midnight plus one; 0 is no date or no
// time. A stored number that is neither stays that number.

// Nothing for 0 and for a number that is no date.
std::optional<Date> date_of(std::int64_t stored) {
  if (stored <= 0) return std::nullopt;
  const Date date{std::chrono::year(static_cast<int>(stored / 10000)),
                  std::chrono::month(static_cast<unsigned>(stored / 100 % 100)),
                  std::chrono::day(static_cast<unsigned>(stored % 100))};
  if (!date.ok() || stored / 10000 < api::kFirstYear || stored / 10000 > api::kLastYear) return std::nullopt;
  return date;
}

// Nothing for 0 and for a number that is no time.
std::optional<Time> time_of(std::int64_t stored) {
  if (stored <= 0 || stored > api::kLastTime) return std::nullopt;
  return Time(stored - 1);
}

std::int64_t stored_date(const Date& date, const std::string& name) {
  if (!date.ok() || static_cast<int>(date.year()) < 1 || static_cast<int>(date.year()) > static_cast<int>(api::kLastYear)) {
    refuse(name, "not a date");
  }
  return static_cast<std::int64_t>(static_cast<int>(date.year())) * 10000 +
         static_cast<unsigned>(date.month()) * 100 + static_cast<unsigned>(date.day());
}

std::int64_t whole_of(const Value& value, const std::string& name) {
  switch (value.kind()) {
    case Value::Kind::kInteger: return value.integer();
    case Value::Kind::kReal:
      if (std::trunc(value.real()) != value.real() || std::fabs(value.real()) > 9.2e18) {
        refuse(name, "not a whole number");
      }
      return static_cast<std::int64_t>(value.real());
    case Value::Kind::kText: {
      const char* start = value.text().c_str();
      char* end = nullptr;
      errno = 0;
      const long long parsed = std::strtoll(start, &end, 10);
      if (end == start || *end != '\0' || errno != 0) refuse(name, "\"" + value.text() + "\" is not a whole number");
      return parsed;
    }
    case Value::Kind::kNull: return 0;
    default: refuse(name, "expects a number");
  }
}

double real_of(const Value& value, const std::string& name) {
  switch (value.kind()) {
    case Value::Kind::kInteger: return static_cast<double>(value.integer());
    case Value::Kind::kReal: return value.real();
    case Value::Kind::kText: {
      const char* start = value.text().c_str();
      char* end = nullptr;
      const double parsed = std::strtod(start, &end);
      if (end == start || *end != '\0') refuse(name, "\"" + value.text() + "\" is not a number");
      return parsed;
    }
    case Value::Kind::kNull: return 0;
    default: refuse(name, "expects a number");
  }
}

std::string ansi_text_of(const Value& value, const std::string& name) {
  if (value.kind() == Value::Kind::kBytes) return value.text();
  if (value.kind() == Value::Kind::kNull) return "";
  if (value.kind() != Value::Kind::kText) refuse(name, "expects a text");
  std::optional<std::string> ansi = api::utf8_to_ansi(value.text());
  if (!ansi) refuse(name, "holds a character outside Windows-1252");
  return std::move(*ansi);
}

bool is_binary(const Memo& memo) { return memo.binary || memo.kind == MemoKind::kBlob; }

}  // namespace

std::vector<int> Record::Shape::plain_fields() const {
  std::vector<int> plain;
  for (const Item& item : layout.items()) {
    if (item.type != FieldType::kGroup && !item.overlay) plain.push_back(item.item);
  }
  return plain;
}

Record::Record(std::shared_ptr<const Shape> shape)
    : shape_(std::move(shape)), bytes_(shape_->cleared), memos_(shape_->memos.size()) {}

std::span<const std::byte> Record::bytes() const {
  return std::as_bytes(std::span<const std::uint8_t>(bytes_.data(), bytes_.size()));
}

bool Record::has(std::string_view name) const {
  return shape_->layout.find_field(name) != 0 || shape_->layout.find_memo(name) >= 0;
}

ConstFieldRef Record::operator[](std::string_view name) const {
  if (int item = shape_->layout.find_field(name); item != 0) return ConstFieldRef(this, item, -1, -1);
  if (int memo = shape_->layout.find_memo(name); memo >= 0) return ConstFieldRef(this, 0, memo, -1);
  throw std::out_of_range("no field or memo named " + std::string(name));
}

FieldRef Record::operator[](std::string_view name) {
  const ConstFieldRef found = std::as_const(*this)[name];
  return FieldRef(this, found.item_, found.memo_, found.element_);
}

std::vector<std::string> Record::names() const {
  std::vector<std::string> names;
  for (int item : shape_->plain_fields()) names.push_back(shape_->layout.item(item).name);
  for (const Memo& memo : shape_->memos) names.push_back(memo.name);
  return names;
}

const std::string& ConstFieldRef::name() const {
  return is_memo() ? record_->shape().memos[static_cast<std::size_t>(memo_)].name
                   : record_->shape().layout.item(item_).name;
}

FieldType ConstFieldRef::type() const {
  if (!is_memo()) return record_->shape().layout.item(item_).type;
  return record_->shape().memos[static_cast<std::size_t>(memo_)].kind == MemoKind::kBlob ? FieldType::kBlobReference
                                                                                        : FieldType::kMemoReference;
}

std::size_t ConstFieldRef::size() const {
  if (is_memo() || element_ >= 0) return 1;
  return static_cast<std::size_t>(record_->shape().layout.item(item_).elements);
}

ConstFieldRef ConstFieldRef::operator[](std::size_t element) const {
  if (is_memo() || element_ >= 0 || element >= size()) {
    throw std::out_of_range(name() + ": no element " + std::to_string(element));
  }
  return ConstFieldRef(record_, item_, memo_, static_cast<int>(element));
}

FieldRef FieldRef::operator[](std::size_t element) const {
  const ConstFieldRef found = ConstFieldRef::operator[](element);
  return FieldRef(writable(), found.item_, found.memo_, found.element_);
}

namespace {

// Where one value of a field lies: a single field, or one element of an
// array. An array taken whole has no single value.
struct Spot {
  const Item* item;
  std::int32_t offset;
  std::int32_t size;
};

// Where a FLOAT or DOUBLE value lies; a stored field too narrow for one
// holds none.
template <typename At>
At* floating_at(const Spot& s, At* at, std::size_t bytes, const std::string& name) {
  if (static_cast<std::size_t>(s.size) < bytes) {
    refuse(name, "a " + type_name(s.item->type) + " of " + std::to_string(s.size) + " bytes holds no number");
  }
  return at;
}

Spot spot_of(const Record& record, int item_number, int element, bool whole_allowed) {
  const Item& item = record.shape().layout.item(item_number);
  if (element >= 0) return {&item, item.offset + element * item.element_size, item.element_size};
  if (item.elements > 1 && !whole_allowed) refuse(item.name, "an array: take one of its elements");
  return {&item, item.offset, item.elements > 1 ? item.total : item.element_size};
}

}  // namespace

std::span<const std::byte> ConstFieldRef::as_bytes() const {
  if (is_memo()) return std::as_bytes(std::span<const char>(record_->memos()[static_cast<std::size_t>(memo_)]));
  const Spot s = spot_of(*record_, item_, element_, true);
  return std::as_bytes(std::span<const std::uint8_t>(record_->raw().data() + s.offset, static_cast<std::size_t>(s.size)));
}

std::int64_t ConstFieldRef::as_int() const {
  if (is_memo()) refuse(name(), "a memo is not a number");
  const Spot s = spot_of(*record_, item_, element_, false);
  const std::uint8_t* at = record_->raw().data() + s.offset;
  if (is_whole(s.item->type)) return load_whole(at, s.size, is_signed(s.item->type));
  if (s.item->type == FieldType::kDecimal && s.item->decimals == 0) {
    return std::stoll(decimal_text(at, s.size, 0));
  }
  const double real = as_double();
  if (std::trunc(real) != real) refuse(name(), "holds " + as_string() + ", not a whole number");
  return static_cast<std::int64_t>(real);
}

double ConstFieldRef::as_double() const {
  if (is_memo()) refuse(name(), "a memo is not a number");
  const Spot s = spot_of(*record_, item_, element_, false);
  const std::uint8_t* at = record_->raw().data() + s.offset;
  switch (s.item->type) {
    case FieldType::kFloat: {
      float f;
      std::memcpy(&f, floating_at(s, at, sizeof f, name()), sizeof f);
      return f;
    }
    case FieldType::kDouble: {
      double d;
      std::memcpy(&d, floating_at(s, at, sizeof d, name()), sizeof d);
      return d;
    }
    case FieldType::kDecimal: return std::strtod(decimal_text(at, s.size, s.item->decimals).c_str(), nullptr);
    default:
      if (is_whole(s.item->type)) return static_cast<double>(as_int());
      refuse(name(), "not a number");
  }
}

bool ConstFieldRef::as_bool() const { return as_double() != 0; }

std::string ConstFieldRef::as_string() const {
  if (is_memo()) {
    const std::string& content = record_->memos()[static_cast<std::size_t>(memo_)];
    return is_binary(record_->shape().memos[static_cast<std::size_t>(memo_)]) ? content
                                                                             : api::ansi_to_utf8(content);
  }
  const Spot s = spot_of(*record_, item_, element_, false);
  const auto* at = reinterpret_cast<const char*>(record_->raw().data() + s.offset);
  std::string_view text(at, static_cast<std::size_t>(s.size));
  switch (s.item->type) {
    case FieldType::kString:
    case FieldType::kGroup: {
      const std::size_t end = text.find_last_not_of(' ');
      return api::ansi_to_utf8(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
    }
    case FieldType::kCString: return api::ansi_to_utf8(text.substr(0, text.find('\0')));
    case FieldType::kPString: {
      const auto length = std::min<std::size_t>(static_cast<unsigned char>(text[0]), text.size() - 1);
      return api::ansi_to_utf8(text.substr(1, length));
    }
    case FieldType::kDecimal: return decimal_text(record_->raw().data() + s.offset, s.size, s.item->decimals);
    case FieldType::kDate:
    case FieldType::kTime: return api::stored_text(s.item->type == FieldType::kDate, as_int());
    case FieldType::kFloat:
    case FieldType::kDouble: {
      char number[32];
      std::snprintf(number, sizeof number, "%.*g", s.item->type == FieldType::kFloat ? 9 : 17, as_double());
      return number;
    }
    default:
      if (is_whole(s.item->type)) return whole_text(as_int());
      return std::string(text);
  }
}

std::optional<Date> ConstFieldRef::as_date() const {
  if (type() != FieldType::kDate) refuse(name(), "not a DATE");
  const std::int64_t stored = as_int();
  std::optional<Date> date = date_of(stored);
  if (!date && stored != 0) throw std::out_of_range(name() + ": the stored " + whole_text(stored) + " is no date");
  return date;
}

std::optional<Time> ConstFieldRef::as_time() const {
  if (type() != FieldType::kTime) refuse(name(), "not a TIME");
  const std::int64_t stored = as_int();
  std::optional<Time> time = time_of(stored);
  if (!time && stored != 0) throw std::out_of_range(name() + ": the stored " + whole_text(stored) + " is no time");
  return time;
}

Value ConstFieldRef::value() const {
  if (is_memo()) {
    return is_binary(record_->shape().memos[static_cast<std::size_t>(memo_)]) ? Value::bytes(as_string())
                                                                             : Value(as_string());
  }
  switch (type()) {
    case FieldType::kDate: {
      const std::int64_t stored = as_int();
      if (std::optional<Date> date = date_of(stored)) return Value(*date);
      return stored == 0 ? Value() : Value(stored);
    }
    case FieldType::kTime: {
      const std::int64_t stored = as_int();
      if (std::optional<Time> time = time_of(stored)) return Value(*time);
      return stored == 0 ? Value() : Value(stored);
    }
    case FieldType::kFloat:
    case FieldType::kDouble: return Value(as_double());
    case FieldType::kDecimal:
    case FieldType::kString:
    case FieldType::kCString:
    case FieldType::kPString: return Value(as_string());
    default: {
      if (is_whole(type())) return Value(as_int());
      std::span<const std::byte> raw = as_bytes();
      return Value::bytes(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
    }
  }
}

void FieldRef::set_bytes(std::span<const std::byte> bytes) const {
  Record& record = *writable();
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (is_memo()) {
    set(Value::bytes(raw));
    return;
  }
  const Spot s = spot_of(record, item_, element_, true);
  if (raw.size() > static_cast<std::size_t>(s.size)) {
    throw std::length_error(name() + ": " + std::to_string(raw.size()) + " bytes, the field holds " +
                            std::to_string(s.size));
  }
  clear();
  std::memcpy(record.raw().data() + s.offset, raw.data(), raw.size());
}

void FieldRef::clear() const {
  Record& record = *writable();
  if (is_memo()) {
    record.memos()[static_cast<std::size_t>(memo_)].clear();
    return;
  }
  const Spot s = spot_of(record, item_, element_, true);
  std::memcpy(record.raw().data() + s.offset, record.shape().cleared.data() + s.offset,
              static_cast<std::size_t>(s.size));
}

void FieldRef::set(const Value& value) const {
  Record& record = *writable();
  const std::string& field = name();
  if (is_memo()) {
    const Memo& memo = record.shape().memos[static_cast<std::size_t>(memo_)];
    std::string content = is_binary(memo) && value.kind() == Value::Kind::kText ? value.text() : ansi_text_of(value, field);
    if (memo.kind == MemoKind::kMemo) {
      if (content.size() > static_cast<std::size_t>(memo.size)) {
        throw std::length_error(field + ": " + std::to_string(content.size()) + " bytes, the memo holds " +
                                std::to_string(memo.size));
      }
      content.erase(content.find_last_not_of(' ') + 1);  // the file keeps no trailing spaces
    }
    record.memos()[static_cast<std::size_t>(memo_)] = std::move(content);
    return;
  }
  if (value.kind() == Value::Kind::kNull) {
    clear();
    return;
  }
  const Spot s = spot_of(record, item_, element_, false);
  std::uint8_t* at = record.raw().data() + s.offset;
  const FieldType type = s.item->type;
  if (value.kind() == Value::Kind::kBytes) {
    set_bytes(std::as_bytes(std::span<const char>(value.text())));
    return;
  }
  if (is_text(type)) {
    const std::string text = ansi_text_of(value, field);
    const std::size_t room = static_cast<std::size_t>(type == FieldType::kString || type == FieldType::kGroup ? s.size
                                                                                                              : s.size - 1);
    if (text.size() > room) {
      throw std::length_error(field + ": " + std::to_string(text.size()) + " characters, the field holds " +
                              std::to_string(room));
    }
    const bool padded = type == FieldType::kString || type == FieldType::kGroup;
    std::memset(at, padded ? ' ' : 0, static_cast<std::size_t>(s.size));
    if (type == FieldType::kPString) {
      at[0] = static_cast<std::uint8_t>(text.size());
      std::memcpy(at + 1, text.data(), text.size());
    } else {
      std::memcpy(at, text.data(), text.size());
    }
    return;
  }
  switch (type) {
    case FieldType::kDate: {
      std::int64_t stored = 0;
      if (value.kind() == Value::Kind::kDate) {
        stored = stored_date(value.date(), field);
      } else if (value.kind() == Value::Kind::kText) {
        std::optional<std::uint32_t> date = api::parse_date(value.text());
        if (!date) refuse(field, "\"" + value.text() + "\" is not a date (2026-12-22)");
        stored = *date;
      } else {
        stored = whole_of(value, field);
      }
      store_whole(at, s.size, stored);
      return;
    }
    case FieldType::kTime: {
      std::int64_t stored = 0;
      if (value.kind() == Value::Kind::kTime) {
        const Time time = value.time();
        if (time.count() < 0 || time.count() >= api::kLastTime) refuse(field, "not a time of day");
        stored = time.count() + 1;
      } else if (value.kind() == Value::Kind::kText) {
        std::optional<std::uint32_t> time = api::parse_time(value.text());
        if (!time) refuse(field, "\"" + value.text() + "\" is not a time of day (09:30:15.25)");
        stored = *time;
      } else {
        stored = whole_of(value, field);
      }
      store_whole(at, s.size, stored);
      return;
    }
    case FieldType::kFloat: {
      const float f = static_cast<float>(real_of(value, field));
      std::memcpy(floating_at(s, at, sizeof f, field), &f, sizeof f);
      return;
    }
    case FieldType::kDouble: {
      const double d = real_of(value, field);
      std::memcpy(floating_at(s, at, sizeof d, field), &d, sizeof d);
      return;
    }
    case FieldType::kDecimal: {
      std::string text;
      if (value.kind() == Value::Kind::kText) {
        text = value.text();
      } else if (value.kind() == Value::Kind::kInteger) {
        text = std::to_string(value.integer());
      } else {
        const double real = real_of(value, field);
        if (!std::isfinite(real)) refuse(field, "not a number");
        char number[400];
        std::snprintf(number, sizeof number, "%.*f", static_cast<int>(s.item->decimals), real);
        text = number;
      }
      if (!store_decimal(at, s.size, s.item->decimals, text, field)) refuse(field, "\"" + text + "\" is not a number");
      return;
    }
    default: break;
  }
  if (!is_whole(type)) refuse(field, "cannot be set from a value");
  const std::int64_t whole = whole_of(value, field);
  // A stored field may be wider than its type; a value takes at most the
  // eight bytes a whole number of the program has.
  const int bits = std::min(s.size, 8) * 8;
  const bool with_sign = is_signed(type);
  const std::int64_t lowest = !with_sign ? 0
                              : bits == 64 ? std::numeric_limits<std::int64_t>::min()
                                           : -(std::int64_t{1} << (bits - 1));
  const std::int64_t highest = bits >= 63 ? std::numeric_limits<std::int64_t>::max()
                               : with_sign ? (std::int64_t{1} << (bits - 1)) - 1
                                           : (std::int64_t{1} << bits) - 1;
  if (whole < lowest || whole > highest) {
    throw std::out_of_range(field + ": " + std::to_string(whole) + " is outside " + std::to_string(lowest) + ".." +
                            std::to_string(highest));
  }
  store_whole(at, s.size, whole);
}

}  // namespace v1
}  // namespace vlr

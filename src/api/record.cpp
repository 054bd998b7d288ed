// Records and the typed access to their fields.
#include "vellanor/record.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "api/ansitext.h"
#include "api/datetimetext.h"
#include "api/numbertext.h"
#include "api/shape.h"
#include "api/valuetext.h"
#include "host/typecodes.h"

namespace vlr {
inline namespace v1 {
namespace {

using api::Item;

// Being [[noreturn]], it lets functions such as real_of end a switch on a refusal without
// returning a value.
[[noreturn]] void refuse(const std::string& name, const std::string& why) {
  throw std::invalid_argument(name + ": " + why);
}

// A refusal of the one text form, as the exception its kind is.
[[noreturn]] void refuse(const std::string& name, const api::ValueProblem& problem) {
  // Callers can tell the refusals apart by type: a value too large, a text too long, and for every
  // other kind an invalid argument.
  const std::string message = name + ": " + problem.message;
  switch (problem.kind) {
    case api::ValueProblem::kOutOfRange: throw std::out_of_range(message);
    case api::ValueProblem::kTooLong: throw std::length_error(message);
    default: throw std::invalid_argument(message);
  }
}

// A group counts as text here, so as_string converts it from Windows-1252 and set accepts a text
// for it.
bool is_text(FieldType type) {
  return host::type::is_text(static_cast<std::uint8_t>(type)) || type == FieldType::kGroup;
}

bool is_signed(FieldType type) { return api::is_signed(static_cast<std::uint8_t>(type)); }

// The types as_int reads as they are stored: the whole numbers, and the
// dates, times and booleans the file keeps as numbers.
bool is_whole(FieldType type) {
  return api::is_whole_number(static_cast<std::uint8_t>(type)) || type == FieldType::kDate ||
         type == FieldType::kTime || type == FieldType::kBool;
}

std::string whole_text(std::int64_t value) { return std::to_string(value); }

// A date is stored as the number yyyymmdd for years 1 to 9999, a time as
// the hundredths of a second since midnight plus one; 0 is no date or no
// time. A stored number that is neither stays that number.

// Nothing for 0 and for a number that is no date.
std::optional<Date> date_of(std::int64_t stored) {
  if (stored <= 0) return std::nullopt;
  // Takes the number apart by decimal places: 20240229 gives year 2024, month 2, day 29. ok() then
  // refuses days that do not exist, such as 20230229.
  const Date date{std::chrono::year(static_cast<int>(stored / 10000)),
                  std::chrono::month(static_cast<unsigned>(stored / 100 % 100)),
                  std::chrono::day(static_cast<unsigned>(stored % 100))};
  // The year is tested on the 64-bit quotient as well, because a huge stored number may turn into
  // an ordinary year when narrowed for chrono.
  if (!date.ok() || stored / 10000 < api::kFirstYear || stored / 10000 > api::kLastYear) return std::nullopt;
  return date;
}

// Nothing for 0 and for a number that is no time.
std::optional<Time> time_of(std::int64_t stored) {
  if (stored <= 0 || stored > api::kLastTime) return std::nullopt;
  // Undoes the plus one of the stored form: 1 is midnight and 360001 is one o'clock.
  return Time(stored - 1);
}

std::int64_t stored_date(const Date& date, const std::string& name) {
  // ok() accepts years outside 1 to 9999, which the eight-digit form has no room for, so the year
  // is checked separately.
  if (!date.ok() || static_cast<int>(date.year()) < 1 || static_cast<int>(date.year()) > static_cast<int>(api::kLastYear)) {
    refuse(name, "not a date");
  }
  return static_cast<std::int64_t>(static_cast<int>(date.year())) * 10000 +
         static_cast<unsigned>(date.month()) * 100 + static_cast<unsigned>(date.day());
}

// A number set into a whole-number field (a date or time as its stored
// number too); a text goes through the text form instead.
std::int64_t whole_of(const Value& value, const std::string& name) {
  switch (value.kind()) {
    case Value::Kind::kInteger: return value.integer();
    case Value::Kind::kReal:
      // A NaN differs from itself and is refused here. An infinity equals its own truncation and
      // is stopped by the magnitude check that follows, without which the cast would be undefined.
      if (std::trunc(value.real()) != value.real()) refuse(name, "holds " + api::real_text(value.real()) + ", not a whole number");
      if (std::fabs(value.real()) >= 0x1p63) throw std::out_of_range(name + ": " + api::real_text(value.real()) + " is out of range");
      return static_cast<std::int64_t>(value.real());
    default: refuse(name, "expects a number");
  }
}

double real_of(const Value& value, const std::string& name) {
  switch (value.kind()) {
    // An integer beyond 2^53 may be rounded to the nearest double. set() brings integers here only
    // for FLOAT and DOUBLE; for a DECIMAL it writes them out as text itself.
    case Value::Kind::kInteger: return static_cast<double>(value.integer());
    case Value::Kind::kReal: return value.real();
    default: refuse(name, "expects a number");
  }
}

// size is passed separately because it comes from a Spot and covers the one value, not the whole
// array an item may describe.
api::ValueShape shape_of(const Item& item, std::int32_t size) {
  return {static_cast<std::uint8_t>(item.type), size, item.decimals};
}

std::string ansi_text_of(const Value& value, const std::string& name) {
  // Bytes are taken as they stand and null becomes an empty text; only a text is converted from
  // UTF-8.
  if (value.kind() == Value::Kind::kBytes) return value.text();
  if (value.kind() == Value::Kind::kNull) return "";
  if (value.kind() != Value::Kind::kText) refuse(name, "expects a text");
  std::optional<std::string> ansi = api::utf8_to_ansi(value.text());
  if (!ansi) refuse(name, "holds a character outside Windows-1252");
  return std::move(*ansi);
}

// A blob is binary whatever its flag says.
bool is_binary(const Memo& memo) { return memo.binary || memo.kind == MemoKind::kBlob; }

}  // namespace

std::vector<int> Record::Shape::plain_fields() const {
  std::vector<int> plain;
  for (const Item& item : layout.items()) {
    // Groups and overlays are left out, so names() lists neither, although operator[] looks names
    // up in the whole layout.
    if (item.type != FieldType::kGroup && !item.overlay) plain.push_back(item.item);
  }
  return plain;
}

// A new record starts as a copy of the shape's cleared bytes with one empty memo for each the
// shape has. The later initializers read shape_, so it must stay declared before bytes_ and
// memos_, and shape must not be null.
Record::Record(std::shared_ptr<const Shape> shape)
    : shape_(std::move(shape)), bytes_(shape_->cleared), memos_(shape_->memos.size()) {}

// A view of the record's own bytes, not a copy: later sets show through it, and it must not
// outlive the record.
std::span<const std::byte> Record::bytes() const {
  return std::as_bytes(std::span<const std::uint8_t>(bytes_.data(), bytes_.size()));
}

bool Record::has(std::string_view name) const {
  // The two lookups report a miss differently: 0 for a field, a negative index for a memo.
  return shape_->layout.find_field(name) != 0 || shape_->layout.find_memo(name) >= 0;
}

ConstFieldRef Record::operator[](std::string_view name) const {
  // Fields are tried first and win over a memo of the same name. A reference to a field carries
  // memo -1, one to a memo carries item 0, and element -1 stands for the field as a whole.
  if (int item = shape_->layout.find_field(name); item != 0) return ConstFieldRef(this, item, -1, -1);
  if (int memo = shape_->layout.find_memo(name); memo >= 0) return ConstFieldRef(this, 0, memo, -1);
  throw std::out_of_range("no field or memo named " + std::string(name));
}

FieldRef Record::operator[](std::string_view name) {
  // as_const picks the const overload; without it this operator would call itself.
  const ConstFieldRef found = std::as_const(*this)[name];
  return FieldRef(this, found.item_, found.memo_, found.element_);
}

std::vector<std::string> Record::names() const {
  std::vector<std::string> names;
  for (int item : shape_->plain_fields()) names.push_back(shape_->layout.item(item).name);
  // Memos come after the plain fields, each group in the shape's order.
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
  // An element counts as a single value, as a memo does, even though its field has more.
  if (is_memo() || element_ >= 0) return 1;
  return static_cast<std::size_t>(record_->shape().layout.item(item_).elements);
}

ConstFieldRef ConstFieldRef::operator[](std::size_t element) const {
  // Neither a memo nor an element can be indexed again, while a field with a single element
  // accepts index 0.
  if (is_memo() || element_ >= 0 || element >= size()) {
    throw std::out_of_range(name() + ": no element " + std::to_string(element));
  }
  return ConstFieldRef(record_, item_, memo_, static_cast<int>(element));
}

FieldRef FieldRef::operator[](std::size_t element) const {
  // The const version does the bounds check; this one only adds the right to write.
  const ConstFieldRef found = ConstFieldRef::operator[](element);
  return FieldRef(writable(), found.item_, found.memo_, found.element_);
}

namespace {

// Where one value of a field lies: a single field, or one element of an
// array. An array taken whole has no single value.
struct Spot {
  const Item* item;
  // Counted from the start of the record's bytes.
  std::int32_t offset;
  // The bytes of one value, or of the entire array where spot_of was allowed to take it whole.
  std::int32_t size;
};

// Where a FLOAT or DOUBLE value lies; a stored field too narrow for one
// holds none.
template <typename At>
At* floating_at(const Spot& s, At* at, std::size_t bytes, const std::string& name) {
  // The callers copy exactly this many bytes, so a narrower field would make them reach into
  // whatever follows it. At is const for reading and plain for writing.
  if (static_cast<std::size_t>(s.size) < bytes) {
    refuse(name, "a " + type_name(s.item->type) + " of " + std::to_string(s.size) + " bytes holds no number");
  }
  return at;
}

Spot spot_of(const Record& record, int item_number, int element, bool whole_allowed) {
  const Item& item = record.shape().layout.item(item_number);
  // With offset 10 and elements of 4 bytes, element 2 lies at 18.
  if (element >= 0) return {&item, item.offset + element * item.element_size, item.element_size};
  // Access to raw bytes allows an array as a whole; typed access does not, since it needs one
  // value.
  if (item.elements > 1 && !whole_allowed) refuse(item.name, "an array: take one of its elements");
  return {&item, item.offset, item.elements > 1 ? item.total : item.element_size};
}

}  // namespace

std::span<const std::byte> ConstFieldRef::as_bytes() const {
  // For a memo this is its stored content, with no conversion. Either way the result is a view
  // into the record.
  if (is_memo()) return std::as_bytes(std::span<const char>(record_->memos()[static_cast<std::size_t>(memo_)]));
  const Spot s = spot_of(*record_, item_, element_, true);
  return std::as_bytes(std::span<const std::uint8_t>(record_->raw().data() + s.offset, static_cast<std::size_t>(s.size)));
}

std::int64_t ConstFieldRef::as_int() const {
  if (is_memo()) refuse(name(), "a memo is not a number");
  const Spot s = spot_of(*record_, item_, element_, false);
  const std::uint8_t* at = record_->raw().data() + s.offset;
  // Dates and times come out as their stored numbers, so a date may read as 20240229.
  if (is_whole(s.item->type)) {
    if (std::optional<std::int64_t> whole = api::load_whole(at, s.size, is_signed(s.item->type))) return *whole;
    throw std::out_of_range(name() + ": holds " + as_string() + ", no whole number of 64 bits");
  }
  if (s.item->type == FieldType::kDecimal) {
    // Exact, however many digits: the decimal's own text, without its places.
    const std::optional<std::string> text = api::decimal_text(at, s.size, s.item->decimals);
    if (!text) refuse(name(), "holds " + as_string() + ", no decimal");
    const std::size_t point = std::min(text->find('.'), text->size());
    // The places must all be zeros: "12.00" reads as 12 and "12.50" is refused. Without a point
    // the search starts at the end and finds nothing.
    if (text->find_first_not_of('0', std::min(point + 1, text->size())) != std::string::npos) {
      refuse(name(), "holds " + *text + ", not a whole number");
    }
    std::int64_t whole = 0;
    const api::WholeRange range = api::whole_range(8, true);
    // decimal_text has already made sure of the digits, so a refusal here can only mean too large
    // a number.
    if (api::parse_whole(std::string_view(*text).substr(0, point), range, "LONG", whole)) {
      throw std::out_of_range(name() + ": holds " + *text + ", beyond 64 bits");
    }
    return whole;
  }
  // Only types that are not whole numbers get this far. as_double calls back into as_int for whole
  // numbers alone, so the two cannot call each other in a circle.
  const double real = as_double();
  // A NaN stops here, an infinity at the next check, before the cast that could not represent it.
  if (std::trunc(real) != real) refuse(name(), "holds " + as_string() + ", not a whole number");
  if (std::fabs(real) >= 0x1p63) throw std::out_of_range(name() + ": holds " + as_string() + ", beyond 64 bits");
  return static_cast<std::int64_t>(real);
}

double ConstFieldRef::as_double() const {
  if (is_memo()) refuse(name(), "a memo is not a number");
  const Spot s = spot_of(*record_, item_, element_, false);
  const std::uint8_t* at = record_->raw().data() + s.offset;
  switch (s.item->type) {
    case FieldType::kFloat: {
      float f;
      // Copied rather than read through a float pointer, since a field's offset need not be
      // aligned for one.
      std::memcpy(&f, floating_at(s, at, sizeof f, name()), sizeof f);
      return f;
    }
    case FieldType::kDouble: {
      double d;
      std::memcpy(&d, floating_at(s, at, sizeof d, name()), sizeof d);
      return d;
    }
    case FieldType::kDecimal: {
      const std::optional<std::string> text = api::decimal_text(at, s.size, s.item->decimals);
      if (!text) refuse(name(), "holds " + as_string() + ", no decimal");
      double d = 0;
      std::from_chars(text->data(), text->data() + text->size(), d);  // the nearest double, in every locale
      return d;
    }
    default:
      // Beyond 2^53 the result is the nearest double; as_int gives the exact number.
      if (is_whole(s.item->type)) return static_cast<double>(as_int());
      refuse(name(), "not a number");
  }
}

// Any number other than 0 is true, a NaN included; memos and fields that are no numbers are
// refused by as_double.
bool ConstFieldRef::as_bool() const { return as_double() != 0; }

std::string ConstFieldRef::as_string() const {
  if (is_memo()) {
    const std::string& content = record_->memos()[static_cast<std::size_t>(memo_)];
    // Binary content is returned byte for byte, as converting it to UTF-8 would change it.
    return is_binary(record_->shape().memos[static_cast<std::size_t>(memo_)]) ? content
                                                                             : api::ansi_to_utf8(content);
  }
  const Spot s = spot_of(*record_, item_, element_, false);
  const api::ValueShape shape = shape_of(*s.item, s.size);
  const std::uint8_t* at = record_->raw().data() + s.offset;
  if (is_text(s.item->type)) return api::ansi_to_utf8(api::text_view(shape, at));
  return api::value_text(shape, at).text;
}

std::optional<Date> ConstFieldRef::as_date() const {
  // A memo is refused here as well, since type() gives it a reference type.
  if (type() != FieldType::kDate) refuse(name(), "not a DATE");
  const std::int64_t stored = as_int();
  std::optional<Date> date = date_of(stored);
  // An empty result means a stored 0 only. Any other number that is no date throws here, whereas
  // value() hands it back as an integer.
  if (!date && stored != 0) throw std::out_of_range(name() + ": the stored " + whole_text(stored) + " is no date");
  return date;
}

std::optional<Time> ConstFieldRef::as_time() const {
  if (type() != FieldType::kTime) refuse(name(), "not a TIME");
  const std::int64_t stored = as_int();
  std::optional<Time> time = time_of(stored);
  // Follows as_date: only a stored 0 reads as no time.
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
      // A number that is no date is kept as an integer, which set() takes back as the stored
      // number, so copying a value loses nothing.
      return stored == 0 ? Value() : Value(stored);
    }
    case FieldType::kTime: {
      const std::int64_t stored = as_int();
      if (std::optional<Time> time = time_of(stored)) return Value(*time);
      return stored == 0 ? Value() : Value(stored);
    }
    case FieldType::kFloat:
    case FieldType::kDouble: return Value(as_double());
    case FieldType::kDecimal: {
      // A stored decimal whose half bytes are no digits is its bytes.
      const std::span<const std::byte> raw = as_bytes();
      const std::optional<std::string> text = api::decimal_text(
          reinterpret_cast<const std::uint8_t*>(raw.data()), static_cast<std::int32_t>(raw.size()),
          record_->shape().layout.item(item_).decimals);
      // Given as text, so that no digit is lost to a double.
      if (text) return Value(*text);
      return Value::bytes(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
    }
    case FieldType::kString:
    case FieldType::kCString:
    case FieldType::kPString: return Value(as_string());
    default: {
      if (is_whole(type())) return Value(as_int());
      // Types without a case of their own, if not whole numbers, come out as their raw bytes.
      std::span<const std::byte> raw = as_bytes();
      return Value::bytes(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
    }
  }
}

void FieldRef::set_bytes(std::span<const std::byte> bytes) const {
  Record& record = *writable();
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Memos go through set() for its size limit and trimming. set() handles a memo without coming
  // back here.
  if (is_memo()) {
    set(Value::bytes(raw));
    return;
  }
  const Spot s = spot_of(record, item_, element_, true);
  // Checked before anything is written, so a refusal leaves the field unchanged.
  if (raw.size() > static_cast<std::size_t>(s.size)) {
    throw std::length_error(name() + ": " + std::to_string(raw.size()) + " bytes, the field holds " +
                            std::to_string(s.size));
  }
  // Clearing first gives the bytes beyond raw their cleared content: 3 bytes put into a field of 5
  // leave the last 2 as in a new record.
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
  // The cleared record is copied at the same offset instead of writing zeros, so the field gets
  // back exactly what a new record has there. An array or group is restored as a whole.
  std::memcpy(record.raw().data() + s.offset, record.shape().cleared.data() + s.offset,
              static_cast<std::size_t>(s.size));
}

void FieldRef::set(const Value& value) const {
  Record& record = *writable();
  const std::string& field = name();
  if (is_memo()) {
    const Memo& memo = record.shape().memos[static_cast<std::size_t>(memo_)];
    // A text for a binary memo is stored as it came, without conversion to Windows-1252, and so
    // may hold any character.
    std::string content = is_binary(memo) && value.kind() == Value::Kind::kText ? value.text() : ansi_text_of(value, field);
    if (memo.kind == MemoKind::kMemo) {
      // Trailing spaces still count at this point, as they are cut only afterwards. A blob has
      // neither the limit nor the trimming.
      if (content.size() > static_cast<std::size_t>(memo.size)) {
        throw std::length_error(field + ": " + std::to_string(content.size()) + " bytes, the memo holds " +
                                std::to_string(memo.size));
      }
      // For "abc  " the last other character is at 2 and the text is cut from 3. When there are
      // only spaces, npos + 1 wraps to 0 and everything goes.
      content.erase(content.find_last_not_of(' ') + 1);  // the file keeps no trailing spaces
    }
    record.memos()[static_cast<std::size_t>(memo_)] = std::move(content);
    return;
  }
  // Comes before spot_of, so null also clears an array taken whole.
  if (value.kind() == Value::Kind::kNull) {
    clear();
    return;
  }
  // An array taken whole is refused from here on, even for a bytes value; calling set_bytes
  // directly does accept one.
  const Spot s = spot_of(record, item_, element_, false);
  std::uint8_t* at = record.raw().data() + s.offset;
  const FieldType type = s.item->type;
  if (value.kind() == Value::Kind::kBytes) {
    set_bytes(std::as_bytes(std::span<const char>(value.text())));
    return;
  }
  const api::ValueShape shape = shape_of(*s.item, s.size);
  if (value.kind() == Value::Kind::kText) {
    // Only text fields are converted to Windows-1252. For other types the text is the written form
    // of a value and is passed on for parsing.
    const std::string text = is_text(type) ? ansi_text_of(value, field) : value.text();
    if (api::ValueProblem problem = api::put_value_text(shape, text, at)) refuse(field, problem);
    return;
  }
  if (is_text(type)) refuse(field, "expects a text");
  switch (type) {
    case FieldType::kDate:
      // Any other kind of value leaves the switch and is tried below as the stored number itself.
      if (value.kind() == Value::Kind::kDate) {
        api::store_whole(at, s.size, stored_date(value.date(), field));
        return;
      }
      break;
    case FieldType::kTime:
      if (value.kind() == Value::Kind::kTime) {
        const Time time = value.time();
        // The stored number is one more than the count, so the largest count allowed is kLastTime
        // - 1, which is stored as kLastTime and which time_of still accepts.
        if (time.count() < 0 || time.count() >= api::kLastTime) refuse(field, "not a time of day");
        api::store_whole(at, s.size, time.count() + 1);
        return;
      }
      break;
    case FieldType::kFloat: {
      float f = 0;
      // Checked before the copy, so a double that a FLOAT cannot hold leaves the field unchanged.
      if (api::ValueProblem problem = api::narrow_real(real_of(value, field), type_name(type), f)) {
        refuse(field, problem);
      }
      std::memcpy(floating_at(s, at, sizeof f, field), &f, sizeof f);
      return;
    }
    case FieldType::kDouble: {
      const double d = real_of(value, field);
      std::memcpy(floating_at(s, at, sizeof d, field), &d, sizeof d);
      return;
    }
    case FieldType::kDecimal: {
      // A number as its shortest exact text, which the decimal then takes
      // only if it holds every place of it.
      std::string text;
      if (value.kind() == Value::Kind::kInteger) {
        // Written straight from the integer, as a detour through double could change digits beyond
        // 2^53.
        text = std::to_string(value.integer());
      } else {
        const double real = real_of(value, field);
        // Infinities and NaN have no digits to store, so they are refused before to_chars.
        if (!std::isfinite(real)) refuse(field, api::real_text(real) + " is not a number a DECIMAL holds");
        char number[512];
        // Fixed notation is needed because a decimal's text takes no exponent, and the default
        // form may write 1e+21. Even the longest shortest-digits double in this notation, some 330
        // characters, fits the buffer.
        text.assign(number, std::to_chars(number, number + sizeof number, real, std::chars_format::fixed).ptr);
      }
      if (api::ValueProblem problem = api::put_value_text(shape, text, at)) refuse(field, problem);
      return;
    }
    default: break;
  }
  // What arrives here is a number for a whole-number field, or a date or time field given some
  // other kind of value. whole_of then refuses everything that is not a number.
  if (!is_whole(type)) refuse(field, "cannot be set from a value");
  const std::int64_t whole = whole_of(value, field);
  // Only the width and sign limit the number. A date field therefore takes a number that is no
  // date, and value() later returns it as an integer.
  const api::WholeRange range = api::whole_range(s.size, is_signed(type));
  if (api::ValueProblem problem = api::check_whole(whole, range, api::shape_name(shape))) {
    refuse(field, problem);
  }
  // store_whole drops high bytes that do not fit, so it must come after the range check.
  api::store_whole(at, s.size, whole);
}

}  // namespace v1
}  // namespace vlr

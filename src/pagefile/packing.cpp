#include "pagefile/packing.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pagefile/bytecoding.h"
#include "pagefile/corruption.h"
#include "pagefile/recordarena.h"

namespace vlr::pagefile {

namespace {

// A variable-length number never needs more bytes than this here.
constexpr int kLongestVarint = 5;

// Reads a variable-length number from [*in, end); false when it does not end
// within the input or within kLongestVarint bytes.
bool read_varint(const std::uint8_t*& in, const std::uint8_t* end, std::uint64_t& value) {
  value = 0;
  for (int i = 0; i < kLongestVarint && in != end; ++i) {
    const std::uint8_t byte = *in++;
    value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

}  // namespace

std::uint32_t put_varint(std::uint32_t value, std::uint8_t* out) {
  std::uint32_t length = 0;
  while (value >= 0x80) {
    out[length++] = static_cast<std::uint8_t>(value | 0x80);
    value >>= 7;
  }
  out[length++] = static_cast<std::uint8_t>(value);
  return length;
}

namespace {

// How many of the first `limit` bytes of a and b are equal; compared eight
// at a time while eight remain, and the first differing byte of a word is
// found from the lowest set bit of the words' difference.
std::uint32_t common_prefix(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t limit) {
  std::uint32_t shared = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; shared + sizeof(std::uint64_t) <= limit; shared += sizeof(std::uint64_t)) {
      std::uint64_t x;
      std::uint64_t y;
      std::memcpy(&x, a + shared, sizeof x);
      std::memcpy(&y, b + shared, sizeof y);
      if (x != y) return shared + static_cast<std::uint32_t>(std::countr_zero(x ^ y)) / 8;
    }
  }
  while (shared < limit && a[shared] == b[shared]) ++shared;
  return shared;
}

}  // namespace

std::uint32_t pack_record(const StoredRecord* previous, const StoredRecord& record,
                          std::uint8_t* out) {
  std::uint8_t control = 0;
  std::uint32_t at = 1;
  if (previous == nullptr || previous->total_length != record.total_length) {
    control |= kControlHasTotalLength;
    put16(out + at, record.total_length);
    at += 2;
  }
  if (previous == nullptr || previous->key_length != record.key_length) {
    control |= kControlHasKeyLength;
    put16(out + at, record.key_length);
    at += 2;
  }
  std::uint32_t shared = 0;
  if (previous != nullptr) {
    std::uint32_t limit = record.total_length < kMaxSharedPrefix ? record.total_length
                                                                 : kMaxSharedPrefix;
    if (previous->total_length < limit) limit = previous->total_length;
    const std::uint8_t* a = record.bytes();
    const std::uint8_t* b = previous->bytes();
    shared = common_prefix(a, b, limit);
  }
  out[0] = static_cast<std::uint8_t>(control | shared);
  const std::uint32_t rest = record.total_length - shared;
  std::memcpy(out + at, record.bytes() + shared, rest);
  return at + rest;
}

namespace {

// One packed record's lengths, as read from the area.
struct PackedHead {
  std::uint32_t total;
  std::uint32_t key;
  std::uint32_t shared;
};

// A length the control byte says is there is read; one it leaves out is
// the previous record's, which the first record has none of.
void read_length(const std::uint8_t*& in, const std::uint8_t* end, bool present, bool first,
                 std::uint32_t& length) {
  if (present) {
    if (end - in < 2) raise_corruption(Corruption::kRecordsMisfit);
    length = get16(in);
    in += 2;
  } else if (first) {
    raise_corruption(Corruption::kRecordsMisfit);
  }
}

// Reads the control byte and lengths at in, checks them against the
// previous record's (nullptr for the first) and the end of the area, and
// leaves in at the record's remaining bytes. Anything that does not fit is
// corruption 1602.
PackedHead read_head(const std::uint8_t*& in, const std::uint8_t* end, const PackedHead* previous) {
  if (in == end) raise_corruption(Corruption::kRecordsMisfit);
  const std::uint8_t control = *in++;
  PackedHead head{previous ? previous->total : 0, previous ? previous->key : 0,
                  static_cast<std::uint32_t>(control & kControlSharedMask)};
  read_length(in, end, (control & kControlHasTotalLength) != 0, previous == nullptr, head.total);
  read_length(in, end, (control & kControlHasKeyLength) != 0, previous == nullptr, head.key);
  const std::uint32_t previous_total = previous ? previous->total : 0;
  if (head.key > head.total || head.shared > head.total || head.shared > previous_total) {
    raise_corruption(Corruption::kRecordsMisfit);
  }
  if (static_cast<std::uint32_t>(end - in) < head.total - head.shared) raise_corruption(Corruption::kRecordsMisfit);
  return head;
}

}  // namespace

// One pass lays the records out in room, checking each; the arena is made
// from them at the end, so that a corrupt area allocates nothing.
RecordArena* unpack_records(const std::uint8_t* area, std::uint32_t length, std::uint32_t count,
                            StoredRecord** records, std::vector<std::uint8_t>& room) {
  // A record's footprint is its bytes from the area, at most
  // kMaxSharedPrefix shared ones, its node and the alignment after it.
  constexpr std::size_t kMostBeyondArea =
      sizeof(StoredRecord) + kMaxSharedPrefix + alignof(StoredRecord) - 1;
  ArenaLayout layout(room, length + std::size_t{count} * kMostBeyondArea);
  const std::uint8_t* const end = area + length;
  const std::uint8_t* in = area;
  PackedHead head{};
  const StoredRecord* previous = nullptr;
  for (std::uint32_t i = 0; i < count; ++i) {
    head = read_head(in, end, i == 0 ? nullptr : &head);
    if (head.total > kMaxRecordLength) raise_corruption(Corruption::kRecordTooLong);
    StoredRecord* record = layout.take(head.key, head.total);
    if (head.shared != 0) std::memcpy(record->bytes(), previous->bytes(), head.shared);
    const std::uint32_t rest = head.total - head.shared;
    std::memcpy(record->bytes() + head.shared, in, rest);
    in += rest;
    records[i] = record;
    previous = record;
  }
  if (in != end) raise_corruption(Corruption::kRecordsMisfit);
  return layout.make_arena(records, count);
}

RecordArena* unpack_records(const std::uint8_t* area, std::uint32_t length, std::uint32_t count,
                            StoredRecord** records) {
  std::vector<std::uint8_t> room;
  return unpack_records(area, length, count, records, room);
}

// The packed form is at most a few bytes longer than the plain one: every
// counted run replaces at least 3 repeated bytes by a 1-byte count, which pays
// for its literal count up to 16383 literal bytes, so only literal counts
// beyond that and the final literal count add bytes; for areas of up to
// 65535 bytes that is at most 6, within kRunLengthSlack.
namespace {

std::uint64_t load64(const std::uint8_t* in) {
  std::uint64_t value;
  std::memcpy(&value, in, sizeof value);
  return value;
}

// How many of the eight bytes at `in` come before the first one equal to
// the byte after it (8 when none is, of the nine bytes read): each of them
// is a run of one.
std::uint32_t runs_of_one(const std::uint8_t* in) {
  const std::uint64_t same = load64(in) ^ load64(in + 1);  // a zero byte where two are equal
  constexpr std::uint64_t kLow = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  const std::uint64_t zero_bytes = (same - kLow) & ~same & kHigh;
  if (zero_bytes == 0) return 8;
  // The lowest flag marks the first zero byte exactly (flags above it may
  // be false); in memory order that is the lowest byte only on a
  // little-endian machine, elsewhere no byte is skipped.
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::uint32_t>(std::countr_zero(zero_bytes)) / 8;
  }
  return 0;
}

#if defined(__SSE2__)
// The same for the sixteen bytes at `in` (16 when none is, of the seventeen
// read), compared at once.
std::uint32_t runs_of_one_wide(const std::uint8_t* in) {
  const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1));
  const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)));
  return equal == 0 ? 16 : static_cast<std::uint32_t>(std::countr_zero(equal));
}
#endif

// The end of the run of bytes equal to in[i] that starts there, found
// eight bytes at a time: the first byte that differs is the lowest set
// byte of the words' difference from the repeated byte.
std::uint32_t run_end(const std::uint8_t* in, std::uint32_t i, std::uint32_t length) {
  std::uint32_t j = i + 1;
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t repeated = 0x0101010101010101u * in[i];
    for (; length - j >= 8; j += 8) {
      const std::uint64_t differ = load64(in + j) ^ repeated;
      if (differ != 0) return j + static_cast<std::uint32_t>(std::countr_zero(differ)) / 8;
    }
  }
  while (j < length && in[j] == in[i]) ++j;
  return j;
}

}  // namespace

std::uint32_t run_length_pack(const std::uint8_t* in, std::uint32_t length, std::uint8_t* out) {
  std::uint8_t* at = out;
  std::uint32_t literal_start = 0;
  bool packed = false;
  std::uint32_t i = 0;
  while (i < length) {
#if defined(__SSE2__)
    if (length - i >= 17) {
      const std::uint32_t single = runs_of_one_wide(in + i);
      if (single != 0) {
        i += single;
        continue;
      }
    }
#endif
    if (length - i >= 9) {
      // Bytes before the first one equal to its neighbour are runs of one,
      // which stay among the literal bytes: they are stepped over at once.
      const std::uint32_t single = runs_of_one(in + i);
      if (single != 0) {
        i += single;
        continue;
      }
    }
    const std::uint32_t j = run_end(in, i, length);
    if (j - i >= kShortestCountedRun) {
      packed = true;
      const std::uint32_t literal = i + 1 - literal_start;
      at += put_varint(literal, at);
      std::memcpy(at, in + literal_start, literal);
      at += literal;
      at += put_varint(j - i - 1, at);
      literal_start = j;
    }
    i = j;
  }
  if (!packed) return 0;
  const std::uint32_t literal = length - literal_start;
  at += put_varint(literal, at);
  std::memcpy(at, in + literal_start, literal);
  at += literal;
  return static_cast<std::uint32_t>(at - out);
}

void run_length_unpack(const std::uint8_t* in, std::uint32_t in_length, std::uint8_t* out,
                       std::uint32_t expected) {
  const std::uint8_t* const end = in + in_length;
  std::uint32_t done = 0;
  while (done < expected) {
    std::uint64_t literal;
    if (!read_varint(in, end, literal) || literal > expected - done ||
        literal > static_cast<std::uint64_t>(end - in)) {
      raise_corruption(Corruption::kLiteralRunPastEnd);
    }
    std::memcpy(out + done, in, literal);
    in += literal;
    done += static_cast<std::uint32_t>(literal);
    if (done == expected) return;
    std::uint64_t repeat;
    if (!read_varint(in, end, repeat) || repeat > expected - done || done == 0) {
      raise_corruption(Corruption::kRepeatRunPastEnd);
    }
    std::memset(out + done, out[done - 1], repeat);
    done += static_cast<std::uint32_t>(repeat);
  }
}

}  // namespace vlr::pagefile

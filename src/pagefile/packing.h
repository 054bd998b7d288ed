// The two packing layers of a page's record area. Inside the area each record
// shares a prefix with the record before it and leaves out lengths that
// repeat (prefix packing); the whole area is then run-length packed when that
// makes the page smaller. Both directions live here, byte for byte, and the
// decoders are safe against any input: a malformed area is data corruption.
#pragma once

#include <cstdint>
#include <vector>

#include "pagefile/storedrecord.h"

namespace vlr::pagefile {

// Prefix packing. Each packed record is a control byte, the total length
// (2 bytes, when it differs from the previous record's), the key length
// (2 bytes, when it differs), and the bytes after the shared prefix.
constexpr std::uint8_t kControlHasTotalLength = 0x80;
constexpr std::uint8_t kControlHasKeyLength = 0x40;
constexpr std::uint8_t kControlSharedMask = 0x3F;
constexpr std::uint32_t kMaxSharedPrefix = 63;

// The most bytes pack_record can write for record.
constexpr std::uint32_t packed_record_bound(const StoredRecord& record) {
  return 5u + record.total_length;
}

// Writes record, packed against previous (nullptr for a page's first record),
// at out, which has room for packed_record_bound(record) bytes. Answers the
// number of bytes written.
[[nodiscard]] std::uint32_t pack_record(const StoredRecord* previous, const StoredRecord& record,
                          std::uint8_t* out);

// Unpacks count records from the area [area, area + length) into
// records[0..count-1], each a new record belonging to no tree, all carved
// from one arena (recordarena.h). The records must end exactly at the end
// of the area (else corruption 1602); a malformed record is corruption 1602
// too, one longer than a record can be 824. Everything is checked before
// anything is allocated. Answers the arena (nullptr for no records). room is
// a buffer reused from page to page.
class RecordArena;
RecordArena* unpack_records(const std::uint8_t* area, std::uint32_t length, std::uint32_t count,
                            StoredRecord** records, std::vector<std::uint8_t>& room);
RecordArena* unpack_records(const std::uint8_t* area, std::uint32_t length, std::uint32_t count,
                            StoredRecord** records);

// Run-length packing. The packed area is a sequence of entries: a literal
// count, that many literal bytes and, unless the area is complete, a repeat
// count (the last literal byte is repeated that many more times). Counts are
// variable-length numbers, 7 bits a byte, low group first, bit 7 set on every
// byte but the last.
constexpr std::uint32_t kShortestCountedRun = 4;
// The packed form may be this much longer than the plain one.
constexpr std::uint32_t kRunLengthSlack = 10;

// Packs [in, in + length) into out, which has room for length +
// kRunLengthSlack bytes. Answers the packed length, or 0 when the area holds
// no run of kShortestCountedRun equal bytes and so is stored as it is.
[[nodiscard]] std::uint32_t run_length_pack(const std::uint8_t* in, std::uint32_t length,
                                           std::uint8_t* out);

// Unpacks [in, in + in_length) into exactly expected bytes at out. A literal
// count that runs past the expected length (or past the input) is corruption
// 522, a repeat count that does is corruption 530.
void run_length_unpack(const std::uint8_t* in, std::uint32_t in_length, std::uint8_t* out,
                       std::uint32_t expected);

// Variable-length numbers, exposed for the tests and the format notes.
std::uint32_t put_varint(std::uint32_t value, std::uint8_t* out);

}  // namespace vlr::pagefile

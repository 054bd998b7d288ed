// Record access on an open table: choosing an order and a starting point,
// stepping forward and backward from it, reading directly by key value,
// record number or saved position, and the holds and watches that reads
// take. Each operation answers 0 or a host error number; one that finds
// nothing in its direction answers 33 and keeps the position.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/driverblocks.h"
#include "tables/accessstate.h"

namespace vlr {

constexpr int kNoDataFile = 37;
constexpr int kNoRecord = 33;
constexpr int kRecordNotFound = 35;
constexpr int kRecordHeld = 43;

// Setting an order; nothing is read. Key probes come from the record buffer.
void set_file(OpenTable* table);
void set_file_at(OpenTable* table, std::int32_t number);
void set_file_by_key(OpenTable* table, KeyDescriptor* key);
void set_key(OpenTable* table, KeyDescriptor* key);
void set_key_at_value(OpenTable* table, KeyDescriptor* key);
void set_key_at_entry(OpenTable* table, KeyDescriptor* key, std::int32_t number);
void set_key_at_number(OpenTable* table, KeyDescriptor* key, std::int32_t number);
void reset_file_to_position(OpenTable* table, std::string_view position);
void reset_key_to_position(OpenTable* table, KeyDescriptor* key, std::string_view position);

// Reads that wait for a held record as long as the hold time allows.
int next(OpenTable* table);
int previous(OpenTable* table);
int get_by_key(OpenTable* table, KeyDescriptor* key);
int get_by_number(OpenTable* table, std::uint32_t number);
int get_file_at_position(OpenTable* table, std::string_view position);
int get_key_at_position(OpenTable* table, KeyDescriptor* key, std::string_view position);

// Moves count records without reading them; always 0.
int skip(OpenTable* table, std::int32_t count);
// 1 when no record lies before (after) the position, else 0.
int at_start(OpenTable* table);
int at_end(OpenTable* table);

// The held record's lock goes, watched and memos-not-read are cleared and
// there is no current record.
void forget_hold(OpenTable* table, AccessState& state);
void release_hold(OpenTable* table);

// Position texts: the record number (4 bytes, big-endian), in key form
// followed by the key's encoded value of the saved copy.
std::string position_text(OpenTable* table);
std::string key_position_text(OpenTable* table, KeyDescriptor* key);

// Whether the buffer's value already has an entry in the key (keys without
// duplicates only); with skip_own the current record's entry does not count.
bool duplicate_in_key(OpenTable* table, KeyDescriptor* key, bool skip_own);

}  // namespace vlr

// Attaching the driver's state to a declared file: the OpenTable with copies
// of the declaration's texts and the driver's descriptors of its fields,
// keys and memos, checked against the driver's limits; and detaching it.
#pragma once

#include "host/driverblocks.h"
#include "host/hosterror.h"
#include "tables/definition.h"

namespace vlr::entry {

// Answers a host error number; on success the HostFCB carries the OpenTable.
// After an error nothing stays attached. When the OpenTable itself cannot be
// allocated the file stays without driver state and the answer is 0.
[[nodiscard]] host::HostError attach(HostFCB* file, host::DriverRegistration* registration);

// Frees everything attached, clears the HostFCB's address and tells the host
// the driver no longer serves the file (also when nothing was attached).
host::HostError detach(HostFCB* file);

// Builds the field descriptors from the record layout (error 75, 79 or 8).
[[nodiscard]] host::HostError build_fields(host::OpenTable* table, const class_descriptor* layout);
void free_fields(host::OpenTable* table);

// Builds the key descriptors from the host key blocks (error 47, 75 or 8).
[[nodiscard]] host::HostError build_keys(host::OpenTable* table, HostFCB* file);
void free_keys(host::OpenTable* table);

// Replaces a key's components by those a definition text names: field file
// names separated by commas, each after optional spaces and an optional "+"
// (ascending) or "-" (descending). Error 8 without a text, 76 for a name that
// matches no field, 47 for a key part beyond the limit; the key is then unchanged.
[[nodiscard]] host::HostError set_key_components(host::OpenTable* table, host::KeyDescriptor* key,
                                                 const char* text);

// The length of the key part of the key's entries: table number, key number
// and the components, and for a key with duplicates the record number too.
std::int32_t key_part_length(const host::KeyDescriptor* key);

}  // namespace vlr::entry

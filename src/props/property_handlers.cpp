/*
 * Adapts the property operations of a call to the functions that read and set properties. Except
 * for setting key properties, the handlers take the property number from one of the call's strings
 * and an index or BLOB number from word 0. The reading ones clear call.text first, so an early
 * return leaves no earlier answer behind. File and key operations without a table end quietly,
 * while BLOB operations need an open Table and otherwise answer kNoDriverState.
 */
#include "props/property_handlers.h"

#include "props/blobproperties.h"
#include "props/keyproperties.h"
#include "props/properties.h"
#include "tables/opentable.h"

namespace vlr::props {
namespace {

// Operations 71 and 78 give the value as string 1 and the number as string 2;
// 72, 79 and 86 the number as string 1.
constexpr int kValueString = 0;
// Strings are counted from 0 here, so string 2 has index 1. Reading passes no value, which moves
// its number to the front.
constexpr int kSetNumberString = 1;
constexpr int kReadNumberString = 0;

// The signed view turns the word 0xFFFFFFFF into -1, which names the last memo that is not a BLOB.
std::int32_t index_word(const tables::Call& call) { return static_cast<std::int32_t>(call.word(0)); }
// BLOB operations name the BLOB by the low 16 bits of their first word.
int blob_number(const tables::Call& call) { return static_cast<int>(call.word(0) & 0xFFFF); }

tables::Table* open_table(const tables::Call& call) { return tables::Table::of(call.table); }

host::HostError handle_set_property(tables::Call& call) {
  if (call.table == nullptr) return host::HostError::kNone;
  return set_property(*call.table, property_number(call.string(kSetNumberString)), index_word(call),
                      call.string(kValueString));
}

host::HostError handle_file_property(tables::Call& call) {
  call.text.clear();
  if (call.table == nullptr) return host::HostError::kNone;
  // A number no property has becomes an empty text here, so the program sees the same answer as
  // for false.
  call.text = read_property(*call.table, property_number(call.string(kReadNumberString)), index_word(call))
                  .value_or(std::string());
  return host::HostError::kNone;
}

host::HostError handle_blob_set_property(tables::Call& call) {
  tables::Table* table = open_table(call);
  if (table == nullptr) return host::HostError::kNoDriverState;
  return set_blob_property(*table, blob_number(call), property_number(call.string(kSetNumberString)),
                           call.string(kValueString));
}

host::HostError handle_blob_property(tables::Call& call) {
  call.text.clear();
  tables::Table* table = open_table(call);
  if (table == nullptr) return host::HostError::kNoDriverState;
  // Unlike the file and key reads, this one writes into call.text itself and its error is passed
  // on.
  return read_blob_property(*table, blob_number(call), property_number(call.string(kReadNumberString)),
                            call.text);
}

// No key property can be set: the strings are taken and nothing else happens.
host::HostError handle_set_key_property(tables::Call&) { return host::HostError::kNone; }

host::HostError handle_key_property(tables::Call& call) {
  call.text.clear();
  if (call.table == nullptr || call.key == nullptr) return host::HostError::kNone;
  call.text = read_key_property(*call.table, *call.key, property_number(call.string(kReadNumberString)),
                                index_word(call))
                  .value_or(std::string());
  return host::HostError::kNone;
}

constexpr tables::HandlerEntry kHandlers[] = {
    {host::Op::kSetProperty, &handle_set_property},
    {host::Op::kFileProperty, &handle_file_property},
    {host::Op::kBlobSetProperty, &handle_blob_set_property},
    {host::Op::kBlobProperty, &handle_blob_property},
    {host::Op::kSetKeyProperty, &handle_set_key_property},
    {host::Op::kKeyProperty, &handle_key_property},
};

}  // namespace

// The span stays valid after the return because the array it views has static storage.
std::span<const tables::HandlerEntry> property_handlers() { return kHandlers; }

}  // namespace vlr::props

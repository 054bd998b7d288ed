// Test helpers for the record tree: records made from strings, the number of
// a corruption a piece of code raises, and a readable form of a page's
// in-memory tree.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "pagefile/storedrecord.h"
#include "tree/ownedrecord.h"

namespace vlr::tree::testing {

// A new record (in no tree) with these key and data bytes.
pagefile::StoredRecord* make_record(std::string_view key, std::string_view data = {});
OwnedRecord make_probe(std::string_view key);
std::string key_of(const pagefile::StoredRecord& record);
std::string data_of(const pagefile::StoredRecord& record);

// The number of the corruption fn raised, or 0 if it raised none. Arms the
// entry's trap first, so that corruption unwinds as DataCorruption.
int corruption_number(const std::function<void()>& fn);

// The in-page tree as nested parentheses: "((a)b(c))" for b with children a
// and c.
std::string shape(const pagefile::StoredRecord* root);

}  // namespace vlr::tree::testing

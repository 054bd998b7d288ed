// The record-access state of an open table: where its sequence stands, the
// current record, the one-shot requests of the next read (hold, watch, skip
// memos), the held record and the commits deferred so far. Its Table owns
// it, from the open to the close.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/driverblocks.h"
#include "tree/cursor.h"
#include "tree/leafhint.h"
#include "tree/ownedrecord.h"

namespace vlr::tables {

// Sequence states: positioned, or set up for the first step.
enum class Sequence : std::uint8_t {
  kOnRecordNumber = 0,  // positioned, record-number order; probe the data key
  kOnKey = 1,           // positioned, key order; probe the key entry
  kFileStart = 2,       // record-number order, at the start
  kFileAtNumber = 3,    // record-number order, from the probe's record number
  kFileAtValue = 4,     // record-number order, from a key value
  kKeyStart = 5,        // key order, at the start
  kKeyAtEntry = 6,      // key order, from an exact entry (value and record number)
  kKeyAtValue = 7,      // key order, from a key value
  kKeyAtNumber = 8,     // key order, from the record with the probe's number
};

struct AccessState {
  Sequence sequence = Sequence::kFileStart;
  host::KeyDescriptor* sequence_key = nullptr;  // the key of the order or of a state 4 probe
  tree::OwnedRecord probe;
  // Where the last positioned step stood in the tree (on the probe's key):
  // the next step in the same order starts there, usually within the same
  // page, instead of searching from the root. It follows the probe; one
  // that stands elsewhere, or whose page went, is not used.
  std::unique_ptr<tree::Cursor> walk;
  // On the data record a key entry led to last (access.cpp).
  std::unique_ptr<tree::Cursor> data_leaf;
  // The leaf the last add or key change of each kind of record went to
  // (datarecords.h: leaf_hint_of), so that the next one near it goes there
  // straight.
  std::vector<std::unique_ptr<tree::LeafHint>> leaf_hints;
  // Where a step copies the record it found (access.cpp).
  tree::OwnedRecord found_copy;
  // A positioned step found nothing in this direction (1 forward, -1
  // backward, else 0): a step back returns the record at the probe again.
  int beyond = 0;
  std::uint32_t current = 0;  // the current record's number; 0 for none

  // One-shot requests for the next read.
  bool hold_requested = false;
  bool watch_requested = false;
  bool skip_memos_requested = false;
  // What the current record was read with.
  bool held = false;
  std::uint32_t held_number = 0;
  bool watched = false;
  bool memos_not_read = false;

  long hold_start = 0;          // host clock at the start of a read that may wait
  std::uint32_t deferred = 0;   // operations whose commit was deferred
  bool clear_blob_marks = false;  // the operation read or wrote records
  std::string position_text;
};

// The one-shot requests are spent.
inline void clear_requests(AccessState& state) {
  state.hold_requested = false;
  state.watch_requested = false;
  state.skip_memos_requested = false;
}

}  // namespace vlr::tables

/*
 * Tells, for an operation code, what the driver's entry takes and gives back, by looking it up in
 * a table fixed at compile time. The rows are written once in code order, and the build itself
 * checks that order and the last code against the enum's slot count. From the rows an index with
 * one slot per code is made, and shape() answers from it, falling back to one shared empty row for
 * codes without an entry. Nothing here changes at run time, so no set-up call is needed and the
 * returned references stay good for the whole run.
 */
#include "host/operations.h"

#include <array>

namespace host {
namespace {

// Columns: strings, key, text result, refreshes names, resynchronises.
constexpr bool K = true;
constexpr bool _ = false;

// The five values after the name follow the columns above: kSend with 1, _, K, K, _ pops one
// string, takes no key, pushes a text and has the names refreshed first. A new row belongs at its
// code's place, or the build stops. Names need not be unique: "open" and "record_number" each
// stand for two codes.
constexpr OperationShape kOperations[] = {
    {Op::kAdd, "add", 0, _, _, _, _},
    {Op::kAtStart, "at_start", 0, _, _, _, _},
    {Op::kBuildAll, "build_all", 0, _, _, K, _},
    {Op::kAppend, "append", 0, _, _, _, _},
    {Op::kBuildKeyWithText, "build_key_with_text", 1, K, _, _, _},
    {Op::kBuildKey, "build_key", 0, K, _, _, _},
    {Op::kClose, "close", 0, _, _, _, _},
    {Op::kCommit, "commit", 0, _, _, _, _},
    {Op::kCopy, "copy", 1, _, _, K, _},
    {Op::kCreate, "create", 0, _, _, K, _},
    {Op::kDelete, "delete", 0, _, _, _, _},
    {Op::kDuplicateAny, "duplicate_any", 0, _, _, _, _},
    {Op::kEmpty, "empty", 0, _, _, K, _},
    {Op::kAtEnd, "at_end", 0, _, _, _, _},
    {Op::kGetByKey, "get_by_key", 0, K, _, _, _},
    {Op::kGetByNumber, "get_by_number", 0, _, _, _, _},
    {Op::kGetByKeyNumber, "get_by_key_number", 0, K, _, _, _},
    {Op::kHold, "hold", 0, _, _, _, _},
    {Op::kHoldFor, "hold_for", 0, _, _, _, _},
    {Op::kLock, "lock", 0, _, _, _, _},
    {Op::kLockWait, "lock_wait", 0, _, _, _, _},
    {Op::kLogoutAdd, "logout_add", 0, _, _, _, _},
    {Op::kName, "name", 0, _, K, K, _},
    {Op::kNext, "next", 0, _, _, _, K},
    {Op::kOpen, "open", 0, _, _, K, _},
    {Op::kBuildAndTrim, "build_and_trim", 0, _, _, K, _},
    {Op::kRecordNumber, "record_number", 0, _, _, _, _},
    {Op::kRecordNumberInKey, "record_number", 0, K, _, _, _},
    {Op::kFlush, "flush", 0, _, _, _, _},
    {Op::kPut, "put", 0, _, _, _, _},
    {Op::kPrevious, "previous", 0, _, _, _, K},
    {Op::kRecords, "records", 0, _, _, _, _},
    {Op::kRecordsInKey, "records_in_key", 0, K, _, _, _},
    {Op::kBuildKeyWithTexts, "build_key_with_texts", 2, K, _, _, _},
    {Op::kRelease, "release", 0, _, _, _, _},
    {Op::kRemove, "remove", 0, _, _, K, _},
    {Op::kRename, "rename", 1, _, _, K, _},
    {Op::kRollback, "rollback", 0, _, _, _, _},
    {Op::kSetFile, "set_file", 0, _, _, _, _},
    {Op::kSetFileByKey, "set_file_by_key", 0, K, _, _, _},
    {Op::kSetFileAt, "set_file_at", 0, _, _, _, _},
    {Op::kSetKey, "set_key", 0, K, _, _, _},
    {Op::kSetKeyAtValue, "set_key_at_value", 0, K, _, _, _},
    {Op::kSetKeyAtNumber, "set_key_at_number", 0, K, _, _, _},
    {Op::kSetKeyAtEntry, "set_key_at_entry", 0, K, _, _, _},
    {Op::kOpenAlternate, "open", 0, _, _, K, _},
    {Op::kSkip, "skip", 0, _, _, _, K},
    {Op::kUnlock, "unlock", 0, _, _, _, _},
    {Op::kFileLength, "file_length", 0, _, _, K, _},
    {Op::kPutByNumber, "put_by_number", 0, _, _, _, _},
    {Op::kNoOp, "no_op", 0, _, _, _, _},
    {Op::kDuplicateInKey, "duplicate_in_key", 0, K, _, _, _},
    {Op::kWatch, "watch", 0, _, _, _, _},
    {Op::kSend, "send", 1, _, K, K, _},
    {Op::kPosition, "position", 0, _, K, _, _},
    {Op::kPositionInKey, "position_in_key", 0, K, K, _, _},
    {Op::kResetFileToPosition, "reset_file_to_position", 1, _, _, _, _},
    {Op::kResetKeyToPosition, "reset_key_to_position", 1, K, _, _, _},
    {Op::kNoMemos, "no_memos", 0, _, _, _, _},
    {Op::kGetFileAtPosition, "get_file_at_position", 1, _, _, _, _},
    {Op::kGetKeyAtPosition, "get_key_at_position", 1, K, _, _, _},
    {Op::kSetProperty, "set_property", 2, _, _, _, _},
    {Op::kFileProperty, "file_property", 1, _, K, K, _},
    {Op::kCurrentKeyNumber, "current_key_number", 0, _, _, _, _},
    {Op::kTouchNothing, "touch_nothing", 0, _, _, _, _},
    {Op::kBlobGetSlice, "blob_get_slice", 0, _, _, _, _},
    {Op::kBlobPutSlice, "blob_put_slice", 0, _, _, _, _},
    {Op::kBlobSize, "blob_size", 0, _, _, _, _},
    {Op::kBlobSetProperty, "blob_set_property", 2, _, _, _, _},
    {Op::kBlobProperty, "blob_property", 1, _, K, _, _},
    {Op::kClear, "clear", 0, _, _, _, _},
    {Op::kContinueBuild, "continue_build", 0, _, _, _, _},
    {Op::kSetKeyProperty, "set_key_property", 2, K, _, _, _},
    {Op::kKeyProperty, "key_property", 1, K, K, _, _},
    {Op::kReserved88, "reserved_88", 1, _, _, _, _},
    {Op::kReserved89, "reserved_89", 1, K, _, _, _},
    {Op::kReserved90, "reserved_90", 1, _, _, _, _},
    {Op::kEntryAddress, "entry_address", 0, _, _, _, _},
    {Op::kStream, "stream", 0, _, _, _, _},
    {Op::kFlushStream, "flush_stream", 0, _, _, _, _},
    {Op::kRecordsExceed, "records_exceed", 0, _, _, _, _},
    {Op::kReserved96, "reserved_96", 0, _, K, _, _},
    {Op::kReserved97, "reserved_97", 1, _, _, _, _},
    {Op::kSaveState, "save_state", 0, _, _, _, _},
    {Op::kRestoreState, "restore_state", 0, _, _, _, _},
    {Op::kFreeState, "free_state", 0, _, _, _, _},
    {Op::kDetach, "detach", 0, _, _, _, _},
};

constexpr bool in_code_order() {
  for (std::size_t i = 1; i < std::size(kOperations); ++i) {
    // Equal codes fail as well as falling ones, so this one comparison of neighbours also rules
    // out duplicates anywhere in the list.
    if (code(kOperations[i - 1].op) >= code(kOperations[i].op)) return false;
  }
  return true;
}
static_assert(in_code_order(), "the operation list runs in code order, each code once");
// The last row is kDetach, 104, and 104 + 1 gives the 105 slots. Together with the order check
// this keeps each row's code below the size of the index filled further down.
static_assert(code(std::end(kOperations)[-1].op) + 1 == static_cast<std::int32_t>(kOperationSlots));

// Carries code 0, which no row uses, and a null name by which callers can tell it from a listed
// operation.
constexpr OperationShape kUnlisted = {Op{}, nullptr, 0, _, _, _, _};

// Slot per code: the row of the list, or none.
constexpr std::array<const OperationShape*, kOperationSlots> kByCode = [] {
  // The braces set all slots to null, and gaps in the codes, such as 35 and 39, stay that way.
  std::array<const OperationShape*, kOperationSlots> slots{};
  // The row must be taken by reference: the index keeps its address, which has to be that of the
  // static table and not of a loop copy.
  for (const OperationShape& row : kOperations) slots[static_cast<std::size_t>(code(row.op))] = &row;
  return slots;
}();

}  // namespace

const OperationShape& shape(Op op) {
  const std::int32_t c = code(op);
  // An Op can hold any 32-bit value cast to it, so the range is tested before indexing: -1 and 105
  // both end here.
  if (c < 0 || static_cast<std::size_t>(c) >= kOperationSlots) return kUnlisted;
  const OperationShape* row = kByCode[static_cast<std::size_t>(c)];
  // A code can be in range and still have no row: 35 finds a null slot and gets the empty shape.
  return row == nullptr ? kUnlisted : *row;
}

// Gives nullptr for an unlisted code, so test the result before using it as text.
const char* operation_name(Op op) { return shape(op).name; }

const OperationShape* operations_begin() { return std::begin(kOperations); }
// One past the last row, as a loop from operations_begin() expects; it must not be read.
const OperationShape* operations_end() { return std::end(kOperations); }

}  // namespace host

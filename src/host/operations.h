// The operations of the driver's entry: one name for every code the host
// may pass, and one table of what each takes and gives. The entry's frame
// reads the table to pop string arguments, to take the key block and to push
// a text result; the program's statements and every caller name operations by
// these names only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

enum class Op : std::int32_t {
  kAdd = 1,
  kAtStart = 2,
  kBuildAll = 3,
  kAppend = 4,
  kBuildKeyWithText = 5,
  kBuildKey = 6,
  kClose = 7,
  kCommit = 8,
  kCopy = 9,
  kCreate = 10,
  kDelete = 11,
  kDuplicateAny = 12,
  kEmpty = 13,
  kAtEnd = 14,
  kGetByKey = 15,
  kGetByNumber = 16,
  kGetByKeyNumber = 17,
  kHold = 18,
  kHoldFor = 19,
  kLock = 20,
  kLockWait = 21,
  kLogoutAdd = 22,
  kName = 23,
  kNext = 24,
  kOpen = 25,
  kBuildAndTrim = 26,
  kRecordNumber = 27,
  kRecordNumberInKey = 28,  // as kRecordNumber; the key is not used
  kFlush = 29,
  kPut = 30,
  kPrevious = 31,
  kRecords = 32,
  kRecordsInKey = 33,
  kBuildKeyWithTexts = 34,
  kRelease = 36,
  kRemove = 37,
  kRename = 38,
  kRollback = 40,
  kSetFile = 41,
  kSetFileByKey = 42,
  kSetFileAt = 43,
  kSetKey = 44,
  kSetKeyAtValue = 45,
  kSetKeyAtNumber = 46,
  kSetKeyAtEntry = 47,
  kOpenAlternate = 48,  // the host's second code for open
  kSkip = 49,
  kUnlock = 50,
  kFileLength = 52,
  kPutByNumber = 54,
  kNoOp = 56,
  kDuplicateInKey = 57,
  kWatch = 58,
  kSend = 60,
  kPosition = 61,
  kPositionInKey = 62,
  kResetFileToPosition = 63,
  kResetKeyToPosition = 64,
  kNoMemos = 65,
  kGetFileAtPosition = 66,
  kGetKeyAtPosition = 67,
  kSetProperty = 71,
  kFileProperty = 72,
  kCurrentKeyNumber = 73,
  kTouchNothing = 74,  // answers 0 before the frame reads anything
  kBlobGetSlice = 75,
  kBlobPutSlice = 76,
  kBlobSize = 77,
  kBlobSetProperty = 78,
  kBlobProperty = 79,
  kClear = 82,
  kContinueBuild = 84,
  kSetKeyProperty = 85,
  kKeyProperty = 86,
  // Codes the host may send that the driver refuses with 80; they still
  // take their arguments, and 96 still gives an empty text.
  kReserved88 = 88,
  kReserved89 = 89,
  kReserved90 = 90,
  kEntryAddress = 91,
  kStream = 92,
  kFlushStream = 93,
  kRecordsExceed = 95,
  kReserved96 = 96,
  kReserved97 = 97,
  kSaveState = 98,
  kRestoreState = 99,
  kFreeState = 102,
  kDetach = 104,
};

// The code as the host's calling shape carries it.
constexpr std::int32_t code(Op op) { return static_cast<std::int32_t>(op); }
// Every code of the list is below this; a handler table has one slot per code.
constexpr std::size_t kOperationSlots = static_cast<std::size_t>(Op::kDetach) + 1;

// What an operation takes from the entry's arguments and gives back.
struct OperationShape {
  Op op;
  const char* name;             // "set_key_at_value"
  std::uint8_t strings;         // popped from the string stack: 0, 1 or 2
  bool key;                     // the first word is the HostKCB
  bool text_result;             // pushes a text when it ends
  bool refreshes_names;         // the file's texts are taken again before it runs
  bool resynchronises;          // a pending reposition is re-established first
};

// The shape of op; a code outside the list takes nothing, gives no text
// and has no name (nullptr).
const OperationShape& shape(Op op);
const char* operation_name(Op op);

// Every operation of the list, in code order.
const OperationShape* operations_begin();
const OperationShape* operations_end();

}  // namespace host

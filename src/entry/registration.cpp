// The registration record and the lists it points to.
#include <array>

#include "entry/dispatch.h"
#include "entry/driver.h"
#include "host/driverlimits.h"
#include "host/operations.h"
#include "host/typecodes.h"

namespace {

using host::Op;

// The operations the record may list, in the order the host reads them. It
// lists those the dispatch table has a handler for, so that the list says
// exactly what the entry serves.
constexpr Op kListOrder[] = {
    Op::kAdd, Op::kAppend, Op::kAtStart, Op::kBuildKeyWithText, Op::kBuildAll, Op::kBuildKey,
    Op::kFileLength, Op::kAtEnd, Op::kClose, Op::kCommit, Op::kCopy, Op::kCreate, Op::kDelete,
    Op::kDuplicateAny, Op::kDuplicateInKey, Op::kEmpty, Op::kFlush, Op::kGetByKey,
    Op::kGetByNumber, Op::kGetByKeyNumber, Op::kFileProperty, Op::kKeyProperty, Op::kHold,
    Op::kHoldFor, Op::kLock, Op::kLockWait, Op::kLogoutAdd, Op::kName, Op::kNext, Op::kNoMemos,
    Op::kOpen, Op::kBuildAndTrim, Op::kRecordNumber, Op::kRecordNumberInKey, Op::kPosition,
    Op::kPositionInKey, Op::kPrevious, Op::kPut, Op::kPutByNumber, Op::kRecords,
    Op::kRecordsInKey, Op::kGetFileAtPosition, Op::kGetKeyAtPosition, Op::kRelease, Op::kRemove,
    Op::kRename, Op::kResetFileToPosition, Op::kResetKeyToPosition, Op::kRollback, Op::kSend,
    Op::kSetFile, Op::kSetFileByKey, Op::kSetFileAt, Op::kSetKey, Op::kSetKeyAtEntry,
    Op::kSetKeyAtValue, Op::kSetKeyAtNumber, Op::kSetProperty, Op::kSetKeyProperty,
    Op::kOpenAlternate, Op::kSkip, Op::kNoOp, Op::kUnlock, Op::kWatch, Op::kBuildKeyWithTexts,
    Op::kBlobGetSlice, Op::kBlobPutSlice, Op::kBlobSize, Op::kBlobSetProperty, Op::kBlobProperty,
    Op::kSaveState, Op::kRestoreState, Op::kFreeState,
};
constexpr std::size_t kMostOperations = std::size(kListOrder);
static_assert(kMostOperations == 73);

// The host's data type codes the driver serves, in the record's order.
constexpr std::uint8_t kTypes[] = {
    host::type::kByte,   host::type::kShort,         host::type::kUnsignedShort, host::type::kDate,
    host::type::kTime,   host::type::kLong,          host::type::kUnsignedLong,  host::type::kFloat,
    host::type::kDouble, host::type::kDecimal,       host::type::kString,        host::type::kCString,
    host::type::kPString, host::type::kMemoReference, host::type::kBoolean,      host::type::kGroup,
    host::type::kBlobReference};
constexpr std::size_t kTypeCount = std::size(kTypes);

// A count byte and the operation codes, then a count byte and the type
// codes. Made when the library is loaded, before anything reads the record;
// the dispatch table it asks is made of constant handler lists.
using Lists = std::array<std::uint8_t, 1 + kMostOperations + 1 + kTypeCount>;
const Lists kLists = [] {
  Lists lists{};
  std::size_t at = 1;
  for (Op op : kListOrder) {
    if (vlr::entry::has_handler(op)) lists[at++] = static_cast<std::uint8_t>(host::code(op));
  }
  lists[0] = static_cast<std::uint8_t>(at - 1);
  lists[at++] = static_cast<std::uint8_t>(kTypeCount);
  for (std::uint8_t type : kTypes) lists[at++] = type;
  return lists;
}();

// 15000 is the largest record length attach accepts. The descriptor sizes
// below are those of the 32-bit layouts, as the record states them.
constexpr auto kMaxRecord = static_cast<std::uint16_t>(host::driver_limit::kLargestRecord);

}  // namespace

host::DriverRegistration VLR_DrvReg = {
    "VELLANOR",
    "HSTVLRX.DLL",
    "Vellanor file driver, by its developers",
    "Vellanor (VLR)",
    &VELLANOR,
    0x03BDEFBFu,
    0,
    {kMaxRecord, kMaxRecord - 1, kMaxRecord, kMaxRecord, 0, kMaxRecord - 1, 0, kMaxRecord, 0},
    0x00FFF004u,
    {250, 250},
    0,
    50,
    45,
    45,
    232,
    {},
    kLists.data(),
    "HSTVLRSX.DLL",
    0,
    {},
};

namespace vlr::entry {

const std::uint8_t* supported_operations() { return kLists.data(); }
const std::uint8_t* supported_types() { return kLists.data() + 1 + kLists[0]; }

}  // namespace vlr::entry

#include "props/fileproperties.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "host/alloc.h"
#include "host/programhook.h"
#include "host/secret.h"
#include "pagefile/osfile.h"
#include "pagefile/pagefile.h"
#include "props/propertytext.h"
#include "props/traceproperties.h"
#include "tables/memos.h"
#include "tables/opentable.h"

namespace vlr::props {
namespace {

constexpr int kFullBuild = 29232;
constexpr int kOrderKey = 29440;
constexpr int kLogout = 29441;
constexpr int kWatched = 29444;     // state-word bit 10
constexpr int kHeld = 29445;        // state-word bit 12
constexpr int kEventBuilds = 29446;  // read: state-word bit 14; set: the request, bit 15
constexpr int kBuildProgress = 29447;
constexpr int kDriverName = 29453;
constexpr int kCapability24 = 29454;
constexpr int kKeyCount = 29455;
constexpr int kBlobCount = 29456;
constexpr int kMemoCount = 29457;
constexpr int kFieldCount = 29458;
constexpr int kOption0 = 29459;
constexpr int kDriverOptions = 29460;
constexpr int kOwner = 29461;
constexpr int kFileName = 29462;
constexpr int kSecondName = 29463;
constexpr int kOem = 29464;  // option bit 4
constexpr int kOption2 = 29465;
constexpr int kCapability22 = 29508;
constexpr int kRemoteService = 29510;
constexpr int kFileLength = 29511;
constexpr int kSupportedOperation = 29512;
constexpr int kSupportedType = 29513;
constexpr int kRecordBuffer = 29515;
constexpr int kOption3 = 31893;
constexpr int kOption1 = 31942;

constexpr std::uint8_t kOptionBit0 = 0x01;
constexpr std::uint8_t kOptionBit1 = 0x02;
constexpr std::uint8_t kOptionBit2 = 0x04;
constexpr std::uint8_t kOptionBit3 = 0x08;
constexpr std::uint32_t kCapabilityBit22 = 1u << 22;
constexpr std::uint32_t kCapabilityBit24 = 1u << 24;
// Progress granularity of event-driven builds: 101 - b for a request b of 1 to 100.
constexpr std::int64_t kFinestRequest = 100;
// Request 1 gives granularity 100 and request 100 gives 1, so a higher request means a finer step
// and the result never reaches 0.
constexpr std::int64_t kGranularityBase = 101;

int key_number(const host::KeyDescriptor* key) { return key == nullptr ? 0 : key->position + 1; }

// The host key of the current order, or of the build remembered while
// event-driven builds run.
int order_key_number(const host::OpenTable& t) {
  const bool build_pending = t.deferred_operation != 0 || (t.state_word & host::kStateBuildRunning) != 0;
  if (build_pending && t.deferred_key != nullptr) return key_number(t.deferred_key);
  return key_number(t.current_key);
}

int memo_count(const host::OpenTable& t, bool blobs) {
  int count = 0;
  for (int m = 0; m < t.memo_count; ++m) count += tables::is_blob(t.memos[m]) == blobs ? 1 : 0;
  return count;
}

// A count byte and the codes, from list on.
bool listed(const std::uint8_t* list, std::int32_t code) {
  if (list == nullptr) return false;
  // The list {3, 5, 9, 12} is searched at indexes 1 to 3. Codes are single bytes, so a negative
  // code or one above 255 is never found.
  for (int i = 1; i <= list[0]; ++i) {
    if (list[i] == code) return true;
  }
  return false;
}

const std::uint8_t* type_list(const host::DriverRegistration& r) {
  return r.operations == nullptr ? nullptr : r.operations + 1 + r.operations[0];
}

std::string address_text(const void* address) {
  return std::to_string(reinterpret_cast<std::uintptr_t>(address));
}

std::string registration_property(const host::OpenTable& t, int number, std::int32_t index) {
  const host::DriverRegistration* r = t.registration;
  if (r == nullptr) return {};
  switch (number) {
    case kDriverName:
      return std::string(r->driver_name, std::find(r->driver_name, std::end(r->driver_name), '\0'));
    case kCapability24:
      return truth((r->capabilities & kCapabilityBit24) != 0);
    case kCapability22:
      return truth((r->capabilities & kCapabilityBit22) != 0);
    case kSupportedOperation:
      return truth(listed(r->operations, index));
    default:
      return truth(listed(type_list(*r), index));
  }
}

std::string file_length(host::OpenTable& t) {
  t.host_flags |= host::kHostFlagClearError;
  const tables::Table* table = tables::Table::of(&t);
  if (table == nullptr || !table->has_file()) return {};
  return decimal(static_cast<std::int64_t>(table->file().os_file().length()));
}

std::uint8_t with_bit(std::uint8_t bits, std::uint8_t bit, bool on) {
  // The operators work on int, hence the cast back to a byte.
  return static_cast<std::uint8_t>(on ? bits | bit : bits & ~bit);
}

// Replaces one of the driver's copies of a declaration text (the field of
// the block); the entry no longer takes it again from the declaration.
// Without memory nothing changes.
void replace_text(host::OpenTable& t, char* host::OpenTable::*text, std::uint32_t keep_bit, std::string_view value) {
  auto* copy = static_cast<char*>(host::allocate(value.size() + 1));
  if (copy == nullptr) return;
  std::memcpy(copy, value.data(), value.size());
  copy[value.size()] = '\0';
  host::release_wiped(t.*text);  // an old password leaves no copy behind
  t.*text = copy;
  t.keep_bits |= keep_bit;
}

void request_event_builds(host::OpenTable& t, std::int64_t v) {
  if (v == 0) {
    t.state_word &= ~host::kStateEventBuilds;
    return;
  }
  const std::int64_t b = v < 0 ? 1 : (v < kFinestRequest ? v : kFinestRequest);
  t.progress_granularity = static_cast<std::uint16_t>(kGranularityBase - b);
  t.state_word |= host::kStateEventBuilds;
}

host::HostError set_logout(host::OpenTable& t, std::int64_t v) {
  if (tables::Table::of(&t) == nullptr) return host::HostError::kNoDriverState;
  const host::ProgramHook& program = host::program_hook();
  return host::to_host_error(v < 0 ? program.leave_logout(t.file) : program.join_logout(t.file));
}

}  // namespace

std::optional<std::string> read_file_property(host::OpenTable& t, int number, std::int32_t index) {
  if (std::optional<std::string> traced = read_trace_property(t, number)) return traced;
  switch (number) {
    case kFullBuild: return truth((t.state_flags & tables::kTableFullBuild) != 0);
    case kOrderKey: return decimal(order_key_number(t));
    case kLogout: return decimal(host::program_hook().logout_number(t.file));
    case kWatched: return truth((t.state_word & host::kStateWatched) != 0);
    case kHeld: return truth((t.state_word & host::kStateHeld) != 0);
    case kEventBuilds: return truth((t.state_word & host::kStateBuildRunning) != 0);
    case kBuildProgress:
      return decimal((t.state_word & host::kStateBuildRunning) != 0 ? t.progress_percentage : 0);
    case kKeyCount: return decimal(t.key_count);
    case kBlobCount: return decimal(memo_count(t, true));
    case kMemoCount: return decimal(memo_count(t, false));
    case kFieldCount: return decimal(t.field_count);
    case kOption0: return truth((t.option_bits & kOptionBit0) != 0);
    case kOption1: return truth((t.option_bits & kOptionBit1) != 0);
    case kOption2: return truth((t.option_bits & kOptionBit2) != 0);
    case kOption3: return truth((t.option_bits & kOptionBit3) != 0);
    case kOem: return truth((t.option_bits & tables::kOptionOem) != 0);
    case kDriverOptions: return text_of(t.driver_options);
    case kOwner: return text_of(t.owner);
    case kFileName: return text_of(t.file_name);
    case kSecondName: return text_of(t.second_name);
    case kRemoteService: return text_of(t.remote_driver);
    case kFileLength: return file_length(t);
    case kDriverName:
    case kCapability24:
    case kCapability22:
    case kSupportedOperation:
    case kSupportedType:
      return registration_property(t, number, index);
    case kRecordBuffer:
      return address_text(t.record) + ":" + decimal(t.record_length) + ":" +
             address_text(t.file == nullptr ? nullptr : t.file->layout);
    default:
      return std::nullopt;
  }
}

host::HostError set_file_property(host::OpenTable& t, int number, std::string_view value) {
  if (set_trace_property(t, number, value)) return host::HostError::kNone;
  const std::int64_t v = leading_decimal(value);
  switch (number) {
    case kFullBuild:
      t.state_flags = static_cast<std::uint16_t>(v != 0 ? t.state_flags | tables::kTableFullBuild
                                                        : t.state_flags & ~tables::kTableFullBuild);
      break;
    case kLogout:
      return set_logout(t, v);
    case kEventBuilds:
      request_event_builds(t, v);
      break;
    case kOption0:
      t.option_bits = with_bit(t.option_bits, kOptionBit0, v != 0);
      break;
    case kOem:
      t.option_bits = with_bit(t.option_bits, tables::kOptionOem, v != 0);
      break;
    case kDriverOptions:
      replace_text(t, &host::OpenTable::driver_options, host::kKeepOptions, value);
      break;
    case kOwner:
      replace_text(t, &host::OpenTable::owner, host::kKeepOwner, value);
      break;
    case kFileName:
      replace_text(t, &host::OpenTable::file_name, host::kKeepName, value);
      break;
    default:
      break;
  }
  return host::HostError::kNone;
}

}  // namespace vlr::props

#include "entry/buildhandlers.h"

#include <memory>
#include <string>

#include "entry/attach.h"
#include "entry/driver.h"
#include "entry/trap.h"
#include "host/alloc.h"
#include "host/runtime.h"
#include "index/keybuild.h"
#include "index/progress.h"
#include "platform/win32.h"
#include "tables/opentable.h"

namespace vlr::entry {
namespace {

struct TextRelease {
  void operator()(char* text) const { host::release(text); }
};
using OwnedText = std::unique_ptr<char, TextRelease>;

// The driver state that was built on, while the host's file still holds it:
// a build's events may have let it go.
host::OpenTable* still_attached(const tables::Call& call, host::OpenTable* built) {
  return call.file->open_table == built ? built : nullptr;
}

void full_build_off(host::OpenTable* table) {
  if (table != nullptr) table->state_flags &= static_cast<std::uint16_t>(~tables::kTableFullBuild);
}

bool key_of(const host::OpenTable* table, const host::KeyDescriptor* key) {
  return key != nullptr && key->owner == table;
}

host::HostError build_table(tables::Call& call, bool trim) {
  host::OpenTable* table = call.table;
  if (call.remote) return host::HostError::kNotSupported;
  if (table == nullptr) return host::HostError::kNoDriverState;
  host::HostError error = index::build_keys_of_table(*table, trim);
  if (!trim) full_build_off(still_attached(call, table));
  return error;
}

// Builds one key, first taking its components from definition when one is
// given; a definition that names no field leaves the key as it was and
// builds nothing.
host::HostError build_key(tables::Call& call, host::KeyDescriptor* key, const char* definition, const char* filter) {
  host::OpenTable* table = call.table;
  if (table == nullptr || !key_of(table, key)) return host::HostError::kNoDriverState;
  host::HostError error = host::HostError::kNone;
  if (definition != nullptr) error = set_key_components(table, key, definition);
  if (error == host::HostError::kNone) error = index::build_key_entries(*table, *key, filter, 0, 1);
  full_build_off(still_attached(call, table));
  return error;
}

bool empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// An empty filter selects every record.
const char* filter_or_none(const char* text) { return empty(text) ? nullptr : text; }

host::HostError build_key_with_text(tables::Call& call, host::KeyDescriptor* key, const char* definition) {
  if (empty(definition)) return host::HostError::kInvalidKeyText;
  return build_key(call, key, definition, nullptr);
}

host::HostError build_key_with_texts(tables::Call& call, host::KeyDescriptor* key, const char* definition,
                               const char* filter) {
  if (empty(definition)) return host::HostError::kInvalidKeyText;
  return build_key(call, key, definition, filter_or_none(filter));
}

// A copy of string i of the call that the driver state can keep.
char* kept_copy(const tables::Call& call, int i) {
  const HostText& text = call.strings[i];
  return _drv_MakeCSTRING(text.address == nullptr ? "" : text.address,
                          text.address == nullptr ? 0 : text.length);
}

// Remembers the build in the driver state and asks the host to continue it.
host::HostError defer(tables::Call& call, char* first_text, char* second_text) {
  host::OpenTable* table = call.table;
  table->state_word &= ~host::kStateEventBuilds;
  host::release(table->deferred_text1);
  host::release(table->deferred_text2);
  table->deferred_operation = host::code(call.operation);
  table->deferred_key = call.key;
  table->deferred_text1 = first_text;
  table->deferred_text2 = second_text;
  platform::PostMessageA(Wsl$GetActiveWindow(), host::kMessageContinueBuild, 0,
                         reinterpret_cast<std::intptr_t>(call.file));
  return host::HostError::kNone;
}

bool deferring(const tables::Call& call) {
  return call.table != nullptr && (call.table->state_word & host::kStateEventBuilds) != 0;
}

host::HostError handle_build_all(tables::Call& call) {
  return deferring(call) ? defer(call, nullptr, nullptr) : build_table(call, false);
}

host::HostError handle_build_and_trim(tables::Call& call) {
  return deferring(call) ? defer(call, nullptr, nullptr) : build_table(call, true);
}

host::HostError handle_build_key(tables::Call& call) {
  return deferring(call) ? defer(call, nullptr, nullptr) : build_key(call, call.key, nullptr, nullptr);
}

host::HostError handle_build_key_with_text(tables::Call& call) {
  OwnedText definition(kept_copy(call, 0));
  if (definition == nullptr) return host::HostError::kInvalidKeyText;
  if (deferring(call)) return defer(call, definition.release(), nullptr);
  return build_key_with_text(call, call.key, definition.get());
}

host::HostError handle_build_key_with_texts(tables::Call& call) {
  OwnedText definition(kept_copy(call, 0));
  OwnedText filter(kept_copy(call, 1));
  if (definition == nullptr || filter == nullptr) return host::HostError::kInvalidKeyText;
  // The filter is remembered as the first text, the definition as the second.
  if (deferring(call)) return defer(call, filter.release(), definition.release());
  return build_key_with_texts(call, call.key, definition.get(), filter.get());
}

// Runs the remembered build, taking its texts out of the driver state.
host::HostError run_deferred(tables::Call& call) {
  host::OpenTable* table = call.table;
  const auto operation = static_cast<host::Op>(table->deferred_operation);
  host::KeyDescriptor* key = table->deferred_key;
  OwnedText first(table->deferred_text1);
  OwnedText second(table->deferred_text2);
  table->deferred_text1 = nullptr;
  table->deferred_text2 = nullptr;
  // A build runs once for each request.
  table->deferred_operation = 0;
  switch (operation) {
    case host::Op::kBuildAll: return build_table(call, false);
    case host::Op::kBuildAndTrim: return build_table(call, true);
    case host::Op::kBuildKey: return build_key(call, key, nullptr, nullptr);
    case host::Op::kBuildKeyWithText: return build_key_with_text(call, key, first.get());
    case host::Op::kBuildKeyWithTexts: return build_key_with_texts(call, key, second.get(), first.get());
    default: return host::HostError::kNone;
  }
}

host::HostError handle_continue_build(tables::Call& call) {
  host::OpenTable* table = call.table;
  if (table == nullptr) return host::HostError::kNoDriverState;
  table->state_word ^= host::kStateBuildRunning;
  host::HostError error = host::HostError::kNone;
  bool abandoned = false;
  try {
    error = run_deferred(call);
  } catch (const pagefile::DataCorruption& delivered) {
    // Caught here rather than by the frame so that the running build's
    // state is settled below; the trap's own handling is the same.
    abandoned = delivered.number() == index::kBuildAbandoned;
    error = trap_delivered(call, delivered.number());
  } catch (const std::bad_alloc&) {
    error = trap_out_of_memory(call);
  }
  // The host may have closed, detached or replaced the file during the events.
  host::OpenTable* now = call.file->open_table;
  if (now == nullptr) {
    host::HostError attached = attach(call.file, &VLR_DrvReg);
    if (error == host::HostError::kNone) error = attached;
    now = call.file->open_table;
  }
  call.table = now;
  if (now != nullptr) now->state_word &= ~host::kStateBuildRunning;
  // The host let the file go itself: it holds whatever error it wants seen.
  return abandoned ? host::HostError::kAlreadySet : error;
}

constexpr tables::HandlerEntry kHandlers[] = {
    {host::Op::kBuildAll, &handle_build_all},
    {host::Op::kBuildKeyWithText, &handle_build_key_with_text},
    {host::Op::kBuildKey, &handle_build_key},
    {host::Op::kBuildAndTrim, &handle_build_and_trim},
    {host::Op::kBuildKeyWithTexts, &handle_build_key_with_texts},
    {host::Op::kContinueBuild, &handle_continue_build},
};

}  // namespace

std::span<const tables::HandlerEntry> build_handlers() { return kHandlers; }

}  // namespace vlr::entry

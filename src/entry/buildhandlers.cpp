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

namespace vlr {
namespace {

struct TextRelease {
  void operator()(char* text) const { host::release(text); }
};
using OwnedText = std::unique_ptr<char, TextRelease>;

// The driver state that was built on, while the host's file still holds it:
// a build's events may have let it go.
host::OpenTable* still_attached(const Call& call, host::OpenTable* built) {
  return call.file->open_table == built ? built : nullptr;
}

void full_build_off(host::OpenTable* table) {
  if (table != nullptr) table->state_flags &= static_cast<std::uint16_t>(~kTableFullBuild);
}

bool key_of(const host::OpenTable* table, const host::KeyDescriptor* key) {
  return key != nullptr && key->owner == table;
}

HostError build_table(Call& call, bool trim) {
  host::OpenTable* table = call.table;
  if (call.remote) return HostError::kNotSupported;
  if (table == nullptr) return HostError::kNoDriverState;
  HostError error = build::build_keys_of_table(*table, trim);
  if (!trim) full_build_off(still_attached(call, table));
  return error;
}

// Builds one key, first taking its components from definition when one is
// given; a definition that names no field leaves the key as it was and
// builds nothing.
HostError build_key(Call& call, host::KeyDescriptor* key, const char* definition, const char* filter) {
  host::OpenTable* table = call.table;
  if (table == nullptr || !key_of(table, key)) return HostError::kNoDriverState;
  HostError error = HostError::kNone;
  if (definition != nullptr) error = set_key_components(table, key, definition);
  if (error == HostError::kNone) error = build::build_key_entries(*table, *key, filter, 0, 1);
  full_build_off(still_attached(call, table));
  return error;
}

bool empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// An empty filter selects every record.
const char* filter_or_none(const char* text) { return empty(text) ? nullptr : text; }

HostError build_key_with_text(Call& call, host::KeyDescriptor* key, const char* definition) {
  if (empty(definition)) return HostError::kInvalidKeyText;
  return build_key(call, key, definition, nullptr);
}

HostError build_key_with_texts(Call& call, host::KeyDescriptor* key, const char* definition,
                               const char* filter) {
  if (empty(definition)) return HostError::kInvalidKeyText;
  return build_key(call, key, definition, filter_or_none(filter));
}

// A copy of string i of the call that the driver state can keep.
char* kept_copy(const Call& call, int i) {
  const HostText& text = call.strings[i];
  return _drv_MakeCSTRING(text.address == nullptr ? "" : text.address,
                          text.address == nullptr ? 0 : text.length);
}

// Remembers the build in the driver state and asks the host to continue it.
HostError defer(Call& call, char* first_text, char* second_text) {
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
  return HostError::kNone;
}

bool deferring(const Call& call) {
  return call.table != nullptr && (call.table->state_word & host::kStateEventBuilds) != 0;
}

HostError handle_build_all(Call& call) {
  return deferring(call) ? defer(call, nullptr, nullptr) : build_table(call, false);
}

HostError handle_build_and_trim(Call& call) {
  return deferring(call) ? defer(call, nullptr, nullptr) : build_table(call, true);
}

HostError handle_build_key(Call& call) {
  return deferring(call) ? defer(call, nullptr, nullptr) : build_key(call, call.key, nullptr, nullptr);
}

HostError handle_build_key_with_text(Call& call) {
  OwnedText definition(kept_copy(call, 0));
  if (definition == nullptr) return HostError::kInvalidKeyText;
  if (deferring(call)) return defer(call, definition.release(), nullptr);
  return build_key_with_text(call, call.key, definition.get());
}

HostError handle_build_key_with_texts(Call& call) {
  OwnedText definition(kept_copy(call, 0));
  OwnedText filter(kept_copy(call, 1));
  if (definition == nullptr || filter == nullptr) return HostError::kInvalidKeyText;
  // The filter is remembered as the first text, the definition as the second.
  if (deferring(call)) return defer(call, filter.release(), definition.release());
  return build_key_with_texts(call, call.key, definition.get(), filter.get());
}

// Runs the remembered build, taking its texts out of the driver state.
HostError run_deferred(Call& call) {
  host::OpenTable* table = call.table;
  const auto operation = static_cast<Op>(table->deferred_operation);
  host::KeyDescriptor* key = table->deferred_key;
  OwnedText first(table->deferred_text1);
  OwnedText second(table->deferred_text2);
  table->deferred_text1 = nullptr;
  table->deferred_text2 = nullptr;
  // A build runs once for each request.
  table->deferred_operation = 0;
  switch (operation) {
    case Op::kBuildAll: return build_table(call, false);
    case Op::kBuildAndTrim: return build_table(call, true);
    case Op::kBuildKey: return build_key(call, key, nullptr, nullptr);
    case Op::kBuildKeyWithText: return build_key_with_text(call, key, first.get());
    case Op::kBuildKeyWithTexts: return build_key_with_texts(call, key, second.get(), first.get());
    default: return HostError::kNone;
  }
}

HostError handle_continue_build(Call& call) {
  host::OpenTable* table = call.table;
  if (table == nullptr) return HostError::kNoDriverState;
  table->state_word ^= host::kStateBuildRunning;
  HostError error = HostError::kNone;
  bool abandoned = false;
  try {
    error = run_deferred(call);
  } catch (const pagefile::DataCorruption& delivered) {
    // Caught here rather than by the frame so that the running build's
    // state is settled below; the trap's own handling is the same.
    abandoned = delivered.number() == build::kBuildAbandoned;
    error = trap_delivered(call, delivered.number());
  } catch (const std::bad_alloc&) {
    error = trap_out_of_memory(call);
  }
  // The host may have closed, detached or replaced the file during the events.
  host::OpenTable* now = call.file->open_table;
  if (now == nullptr) {
    HostError attached = attach(call.file, &VLR_DrvReg);
    if (error == HostError::kNone) error = attached;
    now = call.file->open_table;
  }
  call.table = now;
  if (now != nullptr) now->state_word &= ~host::kStateBuildRunning;
  // The host let the file go itself: it holds whatever error it wants seen.
  return abandoned ? HostError::kAlreadySet : error;
}

constexpr HandlerEntry kHandlers[] = {
    {Op::kBuildAll, &handle_build_all},
    {Op::kBuildKeyWithText, &handle_build_key_with_text},
    {Op::kBuildKey, &handle_build_key},
    {Op::kBuildAndTrim, &handle_build_and_trim},
    {Op::kBuildKeyWithTexts, &handle_build_key_with_texts},
    {Op::kContinueBuild, &handle_continue_build},
};

}  // namespace

std::span<const HandlerEntry> build_handlers() { return kHandlers; }

}  // namespace vlr

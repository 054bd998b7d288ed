#include "entry/forward.h"

#include <array>
#include <initializer_list>

#include "entry/entry_handlers.h"
#include "entry/remotefiles.h"
#include "host/alloc.h"
#include "props/properties.h"
#include "tables/table_handlers.h"

namespace vlr::entry {
namespace {

constexpr std::uint8_t kOptionAllowsCreate = 0x02;
// The longest calls fill this exactly: send and file property bring two leading words, and
// forward_for_text adds two addresses.
constexpr std::size_t kMostArguments = 4;

// The argument words of a forwarded call, as many as it has.
class Arguments {
 public:
  Arguments(std::initializer_list<std::intptr_t> words) {
    for (std::intptr_t word : words) add(word);
  }
  void add(std::intptr_t word) {
    if (count_ < words_.size()) words_[count_++] = word;
  }
  host::HostError send(host::RemoteFile* remote, host::Op operation) const {
    return host::to_host_error(
        _CallRemoteFile(remote, host::code(operation), words_.data(), static_cast<int>(count_)));
  }

 private:
  std::array<std::intptr_t, kMostArguments> words_{};
  std::size_t count_ = 0;
};

host::HostError forward(host::RemoteFile* remote, host::Op operation, std::initializer_list<std::intptr_t> arguments) {
  return Arguments(arguments).send(remote, operation);
}

// A forwarded operation with a text answer: after the leading arguments,
// the remote file is told where to put a text from the host's allocator and
// where its length.
host::HostError forward_for_text(tables::Call& call, host::RemoteFile* remote, std::initializer_list<std::intptr_t> leading) {
  char* answer = nullptr;
  std::int32_t length = 0;
  Arguments arguments(leading);
  arguments.add(reinterpret_cast<std::intptr_t>(&answer));
  arguments.add(reinterpret_cast<std::intptr_t>(&length));
  host::HostError error = arguments.send(remote, call.operation);
  const bool answered = answer != nullptr && length > 0;
  call.text.assign(answered ? answer : "", answered ? static_cast<std::size_t>(length) : 0);
  host::release(answer);
  return error;
}

// The key's number among the file's keys, from 1; 0 for none.
std::intptr_t key_number(const tables::Call& call) { return call.key == nullptr ? 0 : call.key->position + 1; }

std::intptr_t address_of(const HostText& text) { return reinterpret_cast<std::intptr_t>(text.address); }

void set_current_key(tables::Call& call, host::KeyDescriptor* key) {
  if (call.table != nullptr) call.table->current_key = key;
}

host::HostError forward_open(tables::Call& call, host::RemoteFile* remote) {
  host::OpenTable* table = call.table;
  if (table == nullptr || table->file_name == nullptr || table->file_name[0] == '\0') return host::HostError::kNoFileName;
  const auto access = static_cast<std::int32_t>(call.word(0));
  host::HostError error = forward(remote, call.operation, {access});
  if (error == host::HostError::kNone) tables::keep_open_access(call, access);
  call.value = 0;
  return error;
}

host::HostError forward_close(tables::Call& call, host::RemoteFile* remote) {
  host::HostError error = forward(remote, call.operation, {});
  if (error == host::HostError::kNone) tell_host_closed(call);
  call.value = 0;
  return error;
}

// The value and the number text go back on the string stack for the remote
// file; the word it answers is the file's state word from then on.
host::HostError forward_set_property(tables::Call& call, host::RemoteFile* remote) {
  Hst$PushString(call.strings[0].address, call.strings[0].length);
  Hst$PushString(call.strings[1].address, call.strings[1].length);
  std::uint32_t state_word = call.table == nullptr ? 0 : call.table->state_word;
  host::HostError error = forward(remote, call.operation,
                            {props::property_number(call.string(1)), call.word(0), reinterpret_cast<std::intptr_t>(&state_word)});
  if (call.table != nullptr) call.table->state_word = state_word;
  return error;
}

host::HostError forward_file_property(tables::Call& call, host::RemoteFile* remote) {
  static const char kNoText[] = "";
  const char* number = call.strings[0].address == nullptr ? kNoText : call.strings[0].address;
  return forward_for_text(call, remote, {reinterpret_cast<std::intptr_t>(number), call.word(0)});
}

}  // namespace

std::optional<host::HostError> run_switched(tables::Call& call, host::RemoteFile* remote) {
  switch (call.operation) {
    case host::Op::kHold:
      if (call.table != nullptr) call.table->hold_time = -1;
      return host::HostError::kNotSupported;
    case host::Op::kAdd: case host::Op::kCopy: case host::Op::kDelete: case host::Op::kFlush: case host::Op::kPut: case host::Op::kRecords:
    case host::Op::kRelease: case host::Op::kRemove: case host::Op::kNoOp:
      return host::HostError::kNotSupported;
    case host::Op::kClose:
      return forward_close(call, remote);
    case host::Op::kCreate:
      if (call.table == nullptr || (call.table->option_bits & kOptionAllowsCreate) == 0) {
        return host::HostError::kCreateNotAllowed;
      }
      return forward(remote, call.operation, {});
    case host::Op::kOpen: case host::Op::kOpenAlternate:
      return forward_open(call, remote);
    case host::Op::kNext: case host::Op::kPrevious:
      return forward(remote, call.operation, {});
    case host::Op::kSetFile:
      set_current_key(call, nullptr);
      return forward(remote, call.operation, {});
    case host::Op::kSetKey: case host::Op::kSetKeyAtValue:
      set_current_key(call, call.key);
      return forward(remote, call.operation, {key_number(call)});
    case host::Op::kSend:
      if (call.string(0) == kRegister) return std::nullopt;
      return forward_for_text(call, remote, {address_of(call.strings[0]), 0});
    case host::Op::kPosition:
      return forward_for_text(call, remote, {0});
    case host::Op::kPositionInKey:
      return forward_for_text(call, remote, {key_number(call)});
    case host::Op::kResetFileToPosition:
      set_current_key(call, nullptr);
      return forward(remote, call.operation, {0, address_of(call.strings[0]), call.strings[0].length});
    case host::Op::kResetKeyToPosition:
      set_current_key(call, call.key);
      return forward(remote, call.operation,
                     {key_number(call), address_of(call.strings[0]), call.strings[0].length});
    case host::Op::kSetProperty:
      return forward_set_property(call, remote);
    case host::Op::kFileProperty:
      // The properties the driver has answer here; any other number there.
      if (call.table != nullptr &&
          props::read_property(*call.table, props::property_number(call.string(0)), static_cast<std::int32_t>(call.word(0)))) {
        return std::nullopt;
      }
      return forward_file_property(call, remote);
    default:
      return std::nullopt;
  }
}

host::HostError detach_switched(tables::Call& call, host::RemoteFile* remote, tables::Handler local_detach) {
  host::HostError error;
  if (remote != nullptr) {
    error = forward(remote, call.operation, {call.word(0)});
    if (error == host::HostError::kNone) tell_host_closed(call);
  } else {
    error = local_detach(call);
  }
  forget_remote(call.file);
  return error;
}

}  // namespace vlr::entry

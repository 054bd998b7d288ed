#include "host/errorstate.h"

#include <map>
#include <mutex>

#include "host/blocks.h"
#include "host/hosterror.h"
#include "host/strings.h"

namespace {

constexpr int kFileError = host::to_int(host::HostError::kFileError);

thread_local host::ErrorState state;

std::mutex messages_mutex;
std::map<int, std::string>& messages() {
  static std::map<int, std::string> table;
  return table;
}

}  // namespace

const char* Hst$IsfGetMsg(int number) {
  std::lock_guard<std::mutex> lock(messages_mutex);
  auto found = messages().find(number);
  return found == messages().end() ? nullptr : found->second.c_str();
}

void Hst$setfileerror(const char* code_text, const char* message) {
  state.number = kFileError;
  state.file_code = code_text == nullptr ? "" : code_text;
  state.file_message = message == nullptr ? "" : message;
}

void Hst$rterr(const char* message) { throw host::RuntimeError(message == nullptr ? "" : message); }

void Hst$seterror(int number) {
  state.number = number;
  if (number != kFileError) {
    state.file_code.clear();
    state.file_message.clear();
  }
}

void Hst$SetErrorFile(HostFCB* file) {
  if (file == nullptr || file->name == nullptr) {
    state.file_name.clear();
    return;
  }
  state.file_name.assign(host::text_start(file->name, file->name_length),
                         static_cast<std::size_t>(host::text_length(file->name, file->name_length)));
}

// Called after every operation that succeeds: the texts are emptied where
// they are, without a new state to build and move in.
void Hst$clearerror() {
  state.number = 0;
  state.file_name.clear();
  state.file_code.clear();
  state.file_message.clear();
}

int _Hst$ErrCodeVal() { return state.number; }
int Hst$ERRCODE() { return state.number; }

errcodeblock::errcodeblock()
    : number_(state.number),
      file_name_(state.file_name),
      file_code_(state.file_code),
      file_message_(state.file_message) {}

void errcodeblock::restore() const {
  state.number = number_;
  state.file_name = file_name_;
  state.file_code = file_code_;
  state.file_message = file_message_;
}

namespace host {

ErrorState error_state() { return state; }

void set_message(int number, const char* text) {
  std::lock_guard<std::mutex> lock(messages_mutex);
  if (text == nullptr) {
    messages().erase(number);
  } else {
    messages()[number] = text;
  }
}

}  // namespace host

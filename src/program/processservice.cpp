#include "program/processservice.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "entry/driver.h"
#include "host/hosterror.h"
#include "host/strings.h"
#include "program/declare.h"
#include "program/statements.h"
#include "program/wire.h"

namespace program {
namespace {

// The requests the serving process answers.
enum class Request : std::uint8_t {
  kServe = 1,  // declaration image -> the file's number, 0 when it cannot be served
  kEnd = 2,    // file number -> nothing
  kRun = 3,    // one operation on a file -> its outcome
  kQuit = 4,
};

// A message is its length (32-bit) and its bytes, at most this long.
constexpr std::uint32_t kMaxMessage = 64u << 20;
constexpr std::int32_t kNoKey = -1;

bool send_all(int socket, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool receive_all(int socket, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t received = ::recv(socket, data, size, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) return false;
    data += received;
    size -= static_cast<std::size_t>(received);
  }
  return true;
}

bool send_message(int socket, const std::string& bytes) {
  if (bytes.size() > kMaxMessage) return false;
  const std::string length = wire::Writer().put(static_cast<std::uint32_t>(bytes.size())).bytes();
  return send_all(socket, length.data(), length.size()) && send_all(socket, bytes.data(), bytes.size());
}

bool receive_message(int socket, std::string& bytes) {
  char length_bytes[4];
  if (!receive_all(socket, length_bytes, sizeof length_bytes)) return false;
  std::uint32_t length = 0;
  if (!wire::Reader(std::string_view(length_bytes, sizeof length_bytes)).get(length) || length > kMaxMessage) {
    return false;
  }
  bytes.resize(length);
  return receive_all(socket, bytes.data(), length);
}

// One operation as the serving process runs it on its declaration.
struct Run {
  std::uint32_t file = 0;
  std::int32_t operation = 0;
  std::int32_t key = kNoKey;  // position from 0 of the key that goes first, or kNoKey
  std::vector<std::string> strings;
  std::vector<std::intptr_t> words;
  std::string record;
};

struct Outcome {
  std::int32_t error = 0;
  std::int64_t value = 0;
  std::uint32_t state_word = 0;
  bool has_text = false;
  std::string text;
  std::string record;
  std::vector<std::string> memos;
};

std::string encode(const Run& run) {
  wire::Writer out;
  out.put(static_cast<std::uint8_t>(Request::kRun)).put(run.file).put(run.operation).put(run.key);
  out.put(static_cast<std::uint32_t>(run.strings.size()));
  for (const std::string& text : run.strings) out.text(text);
  out.put(static_cast<std::uint32_t>(run.words.size()));
  for (std::intptr_t word : run.words) out.put(static_cast<std::int64_t>(word));
  out.text(run.record);
  return out.bytes();
}

bool decode(wire::Reader& in, Run& run) {
  std::uint32_t count = 0;
  in.get(run.file);
  in.get(run.operation);
  in.get(run.key);
  if (!in.get(count) || count > 2) return false;
  run.strings.resize(count);
  for (std::string& text : run.strings) in.text(text);
  if (!in.get(count) || count > 8) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::int64_t word = 0;
    in.get(word);
    run.words.push_back(static_cast<std::intptr_t>(word));
  }
  in.text(run.record);
  return in.at_end();
}

std::string encode(const Outcome& outcome) {
  wire::Writer out;
  out.put(outcome.error).put(outcome.value).put(outcome.state_word);
  out.put(static_cast<std::uint8_t>(outcome.has_text ? 1 : 0)).text(outcome.text).text(outcome.record);
  out.put(static_cast<std::uint32_t>(outcome.memos.size()));
  for (const std::string& memo : outcome.memos) out.text(memo);
  return out.bytes();
}

bool decode(std::string_view bytes, Outcome& outcome) {
  wire::Reader in(bytes);
  std::uint8_t has_text = 0;
  std::uint32_t memos = 0;
  in.get(outcome.error);
  in.get(outcome.value);
  in.get(outcome.state_word);
  in.get(has_text);
  outcome.has_text = has_text != 0;
  in.text(outcome.text);
  in.text(outcome.record);
  if (!in.get(memos) || memos > 255) return false;
  outcome.memos.resize(memos);
  for (std::string& memo : outcome.memos) in.text(memo);
  return in.at_end();
}

// The serving process: the files it declared again, by number.
class Server {
 public:
  // The reply to one request; quit is set for the last one.
  std::string answer(std::string_view request, bool& quit) {
    wire::Reader in(request);
    std::uint8_t kind = 0;
    in.get(kind);
    switch (static_cast<Request>(kind)) {
      case Request::kServe: return serve(in);
      case Request::kEnd: {
        std::uint32_t number = 0;
        in.get(number);
        files_.erase(number);
        return wire::Writer().put(std::uint32_t{0}).bytes();
      }
      case Request::kRun: return run(in);
      case Request::kQuit:
        break;
    }
    quit = true;
    return {};
  }

 private:
  std::string serve(wire::Reader& in) {
    std::string bytes;
    in.text(bytes);
    std::uint32_t number = 0;
    if (std::optional<DeclarationImage> image = DeclarationImage::decode(bytes); image.has_value()) {
      number = next_number_++;
      files_[number] = std::make_unique<DeclaredFile>(*image);
    }
    return wire::Writer().put(number).bytes();
  }

  std::string run(wire::Reader& in) {
    Run run;
    Outcome outcome;
    auto found = files_.end();
    if (decode(in, run)) found = files_.find(run.file);
    if (found == files_.end()) {
      outcome.error = host::to_int(host::HostError::kRemoteFileNotFound);
      return encode(outcome);
    }
    DeclaredFile& file = *found->second;
    HostFCB* fcb = file.fcb();
    const std::size_t length = fcb->record_length > 0 ? static_cast<std::size_t>(fcb->record_length) : 0;
    std::memcpy(file.record(), run.record.data(), std::min(length, run.record.size()));
    const auto operation = static_cast<host::Op>(run.operation);
    Result result = run.key >= 0 && run.key < fcb->key_count
                        ? file.run_on_key(operation, run.key, run.strings, run.words)
                        : file.run(operation, run.strings, run.words);
    outcome.error = result.error;
    outcome.value = result.value;
    outcome.state_word = file.table() == nullptr ? 0 : file.table()->state_word;
    outcome.has_text = result.text.has_value();
    outcome.text = result.text.value_or("");
    outcome.record.assign(reinterpret_cast<const char*>(file.record()), length);
    for (int m = 0; m < fcb->memo_count; ++m) {
      const HostMemoBlock* memo = file.memo(m);
      outcome.memos.emplace_back(memo->buffer == nullptr ? std::string()
                                                         : std::string(memo->buffer, static_cast<std::size_t>(memo->size)));
    }
    return encode(outcome);
  }

  std::map<std::uint32_t, std::unique_ptr<DeclaredFile>> files_;
  std::uint32_t next_number_ = 1;
};

[[noreturn]] void serve(int socket) {
  host::forget_remote_services();
  {
    Server server;
    std::string request;
    bool quit = false;
    while (!quit && receive_message(socket, request)) {
      std::string reply = server.answer(request, quit);
      if (!quit && !send_message(socket, reply)) break;
    }
  }
  ::close(socket);
  ::_exit(0);
}

std::string text_of(std::intptr_t address, std::intptr_t length) {
  if (address == 0 || length <= 0) return {};
  return std::string(reinterpret_cast<const char*>(address), static_cast<std::size_t>(length));
}

std::string zero_terminated(std::intptr_t address) {
  return address == 0 ? std::string() : std::string(reinterpret_cast<const char*>(address));
}

}  // namespace

// A file of the program as the serving process serves it.
class ProcessService::File final : public host::RemoteFile {
 public:
  File(ProcessService& service, HostFCB* file, std::uint32_t number)
      : service_(service), file_(file), number_(number) {}
  std::uint32_t number() const { return number_; }

  int call(std::int32_t operation, const std::intptr_t* arguments, int count) override {
    auto argument = [&](int i) -> std::intptr_t { return i < count && arguments != nullptr ? arguments[i] : 0; };
    Run run;
    run.file = number_;
    run.operation = operation;
    int answer_at = -1;      // the words that say where the answer text and its length go
    int state_word_at = -1;  // the word that says where the state word goes
    switch (static_cast<host::Op>(operation)) {
      case host::Op::kClose: case host::Op::kCreate: case host::Op::kNext: case host::Op::kPrevious: case host::Op::kSetFile:
        break;
      case host::Op::kOpen: case host::Op::kOpenAlternate: case host::Op::kDetach:
        run.words = {argument(0)};
        break;
      case host::Op::kSetKey: case host::Op::kSetKeyAtValue:
        run.key = key_position(argument(0));
        break;
      case host::Op::kSend:
        run.strings = {zero_terminated(argument(0))};
        answer_at = 2;
        break;
      case host::Op::kPosition:
        answer_at = 1;
        break;
      case host::Op::kPositionInKey:
        run.key = key_position(argument(0));
        answer_at = 1;
        break;
      case host::Op::kResetFileToPosition:
        run.strings = {text_of(argument(1), argument(2))};
        break;
      case host::Op::kResetKeyToPosition:
        run.key = key_position(argument(0));
        run.strings = {text_of(argument(1), argument(2))};
        break;
      case host::Op::kSetProperty: {
        // The driver pushed the value and then the number text back.
        std::string number = host::pop_text();
        std::string value = host::pop_text();
        run.strings = {std::move(value), std::move(number)};
        run.words = {argument(1)};
        state_word_at = 2;
        break;
      }
      case host::Op::kFileProperty:
        run.strings = {zero_terminated(argument(0))};
        run.words = {argument(1)};
        answer_at = 2;
        break;
      default:
        return host::to_int(host::HostError::kNotSupported);
    }
    const std::size_t length = file_->record_length > 0 ? static_cast<std::size_t>(file_->record_length) : 0;
    if (file_->record != nullptr) run.record.assign(reinterpret_cast<const char*>(file_->record), length);
    std::string reply;
    Outcome outcome;
    if (!service_.exchange(encode(run), reply) || !decode(reply, outcome)) {
      return host::to_int(host::HostError::kRemoteFileNotFound);
    }
    take(outcome, length);
    if (answer_at >= 0) {
      auto** text = reinterpret_cast<char**>(argument(answer_at));
      auto* text_length = reinterpret_cast<std::int32_t*>(argument(answer_at + 1));
      if (text != nullptr) *text = _drv_MakeCSTRING(outcome.text.data(), static_cast<std::int32_t>(outcome.text.size()));
      if (text_length != nullptr) *text_length = static_cast<std::int32_t>(outcome.text.size());
    }
    if (state_word_at >= 0) {
      if (auto* word = reinterpret_cast<std::uint32_t*>(argument(state_word_at)); word != nullptr) {
        *word = outcome.state_word;
      }
    }
    return outcome.error;
  }

 private:
  // The key's number from 1 as the driver passes it; kNoKey for none.
  std::int32_t key_position(std::intptr_t number) const {
    return number >= 1 && number <= file_->key_count ? static_cast<std::int32_t>(number - 1) : kNoKey;
  }

  // The record and memos the serving process read go into the program's buffers.
  void take(const Outcome& outcome, std::size_t length) {
    if (file_->record != nullptr) std::memcpy(file_->record, outcome.record.data(), std::min(length, outcome.record.size()));
    for (int m = 0; file_->memos != nullptr && m < file_->memo_count; ++m) {
      HostMemoBlock* memo = file_->memos[m];
      if (memo == nullptr || memo->buffer == nullptr || static_cast<std::size_t>(m) >= outcome.memos.size()) continue;
      const std::string& bytes = outcome.memos[static_cast<std::size_t>(m)];
      std::memcpy(memo->buffer, bytes.data(), std::min(static_cast<std::size_t>(memo->size), bytes.size()));
    }
  }

  ProcessService& service_;
  HostFCB* file_;
  std::uint32_t number_;
};

std::unique_ptr<ProcessService> ProcessService::start(std::string name) {
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return nullptr;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(sockets[0]);
    ::close(sockets[1]);
    return nullptr;
  }
  if (pid == 0) {
    ::close(sockets[0]);
    serve(sockets[1]);
  }
  ::close(sockets[1]);
  std::unique_ptr<ProcessService> service(
      new ProcessService(std::move(name), VLR_DrvReg.driver_name, static_cast<int>(pid), sockets[0]));
  host::register_remote_service(service.get());
  return service;
}

ProcessService::ProcessService(std::string name, std::string driver_name, int pid, int socket)
    : host::RemoteService(std::move(name)), driver_name_(std::move(driver_name)), pid_(pid), socket_(socket) {}

ProcessService::~ProcessService() {
  host::unregister_remote_service(this);
  stop();
}

bool ProcessService::serves(std::string_view driver_name) const { return driver_name == driver_name_; }

host::RemoteFile* ProcessService::find_file(HostFCB* file, std::int32_t thread) {
  std::lock_guard<std::mutex> lock(mutex_);
  const FileKey key{file, thread};
  if (auto found = files_.find(key); found != files_.end()) return found->second.get();
  wire::Writer request;
  request.put(static_cast<std::uint8_t>(Request::kServe)).text(DeclarationImage::of(*file).encode());
  std::string reply;
  std::uint32_t number = 0;
  if (!exchange(request.bytes(), reply) || !wire::Reader(reply).get(number) || number == 0) return nullptr;
  auto& slot = files_[key];
  slot = std::make_unique<File>(*this, file, number);
  return slot.get();
}

void ProcessService::destroy_file(HostFCB* file, std::int32_t thread) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = files_.find(FileKey{file, thread});
  if (found == files_.end()) return;
  wire::Writer request;
  request.put(static_cast<std::uint8_t>(Request::kEnd)).put(found->second->number());
  std::string reply;
  (void)exchange(request.bytes(), reply);
  files_.erase(found);
}

void ProcessService::stop() {
  std::lock_guard<std::mutex> lock(exchange_mutex_);
  if (socket_ < 0) return;
  (void)send_message(socket_, wire::Writer().put(static_cast<std::uint8_t>(Request::kQuit)).bytes());
  ::close(socket_);
  socket_ = -1;
  ::waitpid(static_cast<pid_t>(pid_), nullptr, 0);
  pid_ = -1;
}

std::size_t ProcessService::served_files() {
  std::lock_guard<std::mutex> lock(mutex_);
  return files_.size();
}

bool ProcessService::exchange(const std::string& request, std::string& reply) {
  std::lock_guard<std::mutex> lock(exchange_mutex_);
  return socket_ >= 0 && send_message(socket_, request) && receive_message(socket_, reply);
}

}  // namespace program

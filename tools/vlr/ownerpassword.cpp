#include "ownerpassword.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace vlrtool {
namespace {

constexpr const char* kOwnerVariable = "VLR_OWNER";
constexpr const char* kTerminal = "/dev/tty";
constexpr const char* kPrompt = "Owner password: ";
constexpr std::size_t kLongestPassword = 4096;

// The terminal's settings while echo is off, so that an interrupt can put
// them back before the run ends.
int g_terminal = -1;
termios g_saved;

void restore_and_leave(int signal) {
  if (g_terminal >= 0) ::tcsetattr(g_terminal, TCSANOW, &g_saved);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Reads one line from the terminal without echo; nullopt without a terminal.
std::optional<std::string> ask_terminal() {
  const int terminal = ::open(kTerminal, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return std::nullopt;
  termios saved;
  if (::tcgetattr(terminal, &saved) != 0) {
    ::close(terminal);
    return std::nullopt;
  }
  termios quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  quiet.c_lflag |= ICANON;
  g_terminal = terminal;
  g_saved = saved;
  auto old_interrupt = std::signal(SIGINT, restore_and_leave);
  auto old_terminate = std::signal(SIGTERM, restore_and_leave);
  // Echo goes off before the prompt shows, so nothing typed after it is lost.
  ::tcsetattr(terminal, TCSAFLUSH, &quiet);
  (void)!::write(terminal, kPrompt, std::strlen(kPrompt));
  std::string password;
  char c = 0;
  while (::read(terminal, &c, 1) == 1 && c != '\n' && c != '\r') {
    if (password.size() < kLongestPassword) password.push_back(c);
  }
  c = 0;
  ::tcsetattr(terminal, TCSANOW, &saved);
  std::signal(SIGINT, old_interrupt);
  std::signal(SIGTERM, old_terminate);
  g_terminal = -1;
  (void)!::write(terminal, "\n", 1);
  ::close(terminal);
  return password;
}

// The password asked on the terminal, asked once a run.
class PromptedOwner {
 public:
  ~PromptedOwner() { forget_owner(password_); }

  // nullptr when there is no terminal to ask.
  const std::string* get() {
    if (!asked_) {
      asked_ = true;
      std::optional<std::string> answer = ask_terminal();
      available_ = answer.has_value();
      if (answer) {
        password_ = *answer;
        forget_owner(*answer);
      }
    }
    return available_ ? &password_ : nullptr;
  }

 private:
  bool asked_ = false;
  bool available_ = false;
  std::string password_;
};

PromptedOwner& prompted() {
  static PromptedOwner owner;
  return owner;
}

}  // namespace

std::string with_owner(const std::function<OwnerAttempt(const std::string& owner)>& attempt) {
  const char* variable = std::getenv(kOwnerVariable);
  if (variable != nullptr && variable[0] != '\0') {
    std::string owner = variable;
    if (attempt(owner) == OwnerAttempt::kDone) return owner;
    forget_owner(owner);
  }
  if (attempt(std::string()) == OwnerAttempt::kDone) return std::string();
  if (variable != nullptr && variable[0] != '\0') return std::string();
  const std::string* asked = prompted().get();
  if (asked == nullptr || asked->empty()) return std::string();
  std::string owner = *asked;
  (void)attempt(owner);
  return owner;
}

void forget_owner(std::string& password) {
  volatile char* p = password.data();
  for (std::size_t i = 0; i < password.size(); ++i) p[i] = 0;
  password.clear();
}

}  // namespace vlrtool

#include "ownerpassword.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vlrtool {

constexpr const char* kOwnerVariable = "VLR_OWNER";

std::string owner_from_environment() {
  const char* owner = std::getenv(kOwnerVariable);
  return owner == nullptr ? std::string() : std::string(owner);
}

bool prompt_owner(std::string& password) {
  if (!::isatty(STDIN_FILENO)) return false;
  termios saved;
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return false;
  termios quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  std::fputs("Owner password: ", stderr);
  std::fflush(stderr);
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  password.clear();
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    password.push_back(static_cast<char>(c));
  }
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  std::fputs("\n", stderr);
  return true;
}

void forget_owner(std::string& password) {
  volatile char* p = password.data();
  for (std::size_t i = 0; i < password.size(); ++i) p[i] = 0;
  password.clear();
}

}  // namespace vlrtool

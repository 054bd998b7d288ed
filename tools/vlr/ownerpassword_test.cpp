// Every command opens an enciphered file with the owner password from
// VLR_OWNER, or asks for it once on the terminal without echoing it.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kinds_testing.h"
#include "platform/scratch_folder_testing.h"
#include "tool_testing.h"

namespace {

using vlrtool::testing::run_tool;
using vlrtool::testing::ToolRun;

// The tests search everything the tool prints for this text, so it must not occur in the KINDS
// records or in the messages.
constexpr const char* kPassword = "s3cret";

// Each test gets a new fixture object, and SetUp makes an enciphered KINDS table with its three
// records in that object's scratch folder. A failure there ends the test before its body runs.
class OwnerPassword : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(vlrtool::testing::make_kinds_table(data_, "KINDS", true, false, kPassword), 0); }

  // Runs the tool on a terminal of its own, answering the password prompt;
  // answers everything the terminal showed.
  std::string run_on_terminal(std::vector<std::string> args, const std::string& answer) {
    args.insert(args.begin(), VLR_TOOL_PATH);
    int terminal = -1;
    std::fflush(nullptr);
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
      ::unsetenv("VLR_OWNER");
      // execv wants writable char pointers ended by a null one; they point into args, which stays
      // unchanged until the call.
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(98);
    }
    std::string shown;
    bool answered = false;
    for (;;) {
      pollfd ready{terminal, POLLIN, 0};
      // The ten seconds count from the latest output, not from the start, so a slow tool that
      // keeps printing is not cut off.
      if (::poll(&ready, 1, 10000) <= 0) break;
      char buffer[4096];
      const ssize_t n = ::read(terminal, buffer, sizeof buffer);
      // On Linux this read fails once the child's side of the terminal is closed, so it is the
      // normal way out of the loop.
      if (n <= 0) break;
      shown.append(buffer, static_cast<std::size_t>(n));
      // Searches all the text so far, because the prompt may arrive split over two reads. The
      // answer is sent once only, so a second prompt would show up in the count.
      if (!answered && shown.find("Owner password: ") != std::string::npos) {
        answered = true;
        const std::string line = answer + "\n";
        (void)!::write(terminal, line.data(), line.size());
      }
    }
    // A tool still waiting after ten quiet seconds has failed the test; it must not hang it.
    int status = 0;
    // With WNOHANG a result of 0 means the child is still running; it is then killed and waited
    // for, so that no process is left behind.
    if (::waitpid(child, &status, WNOHANG) == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      shown += "\n(the tool did not finish)";
    }
    ::close(terminal);
    return shown;
  }

  // Members are initialised in the order they are declared, so scratch_ must stay ahead of the two
  // paths taken from it.
  platform::testing::ScratchFolder scratch_;
  const std::string folder_ = scratch_.path();
  const std::string data_ = scratch_.file("safe.vlr");
};

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Runs each command with no password, a wrong one and the right one. The last must succeed without
// the password showing in either output stream.
TEST_F(OwnerPassword, EveryCommandTakesItFromTheEnvironment) {
  const std::vector<std::vector<std::string>> commands = {
      {"info", data_},           {"check", data_},           {"records", data_, "--limit", "1"},
      {"tables", data_},         {"schema", data_ + "\\!KINDS"}, {"count", data_ + "\\!KINDS"},
      {"dump", data_ + "\\!KINDS"},
  };
  for (const auto& command : commands) {
    ToolRun without = run_tool(command, folder_);
    EXPECT_NE(without.status, 0) << command[0];
    EXPECT_NE(without.err.find("not a data file"), std::string::npos) << command[0] << without.err;
    ToolRun wrong = run_tool(command, folder_, "wrong");
    EXPECT_NE(wrong.status, 0) << command[0];
    ToolRun with = run_tool(command, folder_, kPassword);
    EXPECT_EQ(with.status, 0) << command[0] << with.err;
    EXPECT_EQ((with.out + with.err).find(kPassword), std::string::npos) << command[0];
  }
}

TEST_F(OwnerPassword, AskedOnceOnTheTerminalAndNotEchoed) {
  const std::string shown = run_on_terminal({"dump", data_ + "\\!KINDS", "--format", "csv"}, kPassword);
  EXPECT_EQ(occurrences(shown, "Owner password: "), 1u) << shown;
  EXPECT_EQ(shown.find(kPassword), std::string::npos) << shown;
  // This text comes from the third record, so it shows that the typed password really opened the
  // table.
  EXPECT_NE(shown.find("2 High St,SW1"), std::string::npos) << shown;

  // A wrong answer is not asked for again: the one attempt fails and the tool reports the file as
  // no data file.
  const std::string wrong = run_on_terminal({"check", data_}, "nope");
  EXPECT_EQ(occurrences(wrong, "Owner password: "), 1u) << wrong;
  EXPECT_NE(wrong.find("not a data file"), std::string::npos) << wrong;
}

}  // namespace

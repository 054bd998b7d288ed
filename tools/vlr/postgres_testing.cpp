/*
 * Gives a test a PostgreSQL server of its own in a temporary folder and removes it afterwards.
 * start finds the newest installation, creates the data folder with initdb and launches the server
 * with pg_ctl; psql and conninfo are of use only once it has answered true. Every program goes
 * through run, which waits for it and returns its status and output. The server is reached by a
 * Unix socket in the same folder.
 */
#include "postgres_testing.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vlrtool::testing {
namespace {

// PostgreSQL refuses to run as root, so when the tests do, the folder and the programs are given
// to this user.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
constexpr const char* kInstalled = "/usr/lib/postgresql";
constexpr const char* kPort = "5432";  // names the socket; nothing listens on a network

// The bin folder of the newest PostgreSQL installed; empty for none.
std::string newest_bin() {
  std::error_code error;
  std::vector<std::filesystem::path> found;
  // With the error code a folder that does not exist gives an empty loop, not an exception.
  for (const auto& entry : std::filesystem::directory_iterator(kInstalled, error)) {
    if (std::filesystem::exists(entry.path() / "bin" / "initdb")) found.push_back(entry.path() / "bin");
  }
  if (found.empty()) return {};
  // Compares the versions as numbers, since as text 9 would come after 15. The version is the name
  // of the folder above bin.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return std::atoi(a.parent_path().filename().c_str()) < std::atoi(b.parent_path().filename().c_str());
  });
  return found.back().string();
}

}  // namespace

// Each command writes to the same two files, so commands on one server must run one after another.
ToolRun PostgresServer::run(const std::vector<std::string>& command) const {
  const std::string out = folder_ + "/psql.out", err = folder_ + "/psql.err";
  // Output still buffered at the fork would be in both processes and could be written twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    if (!std::freopen("/dev/null", "r", stdin) || !std::freopen(out.c_str(), "w", stdout) ||
        !std::freopen(err.c_str(), "w", stderr)) {
      ::_exit(99);
    }
    // The group goes first: once the user is no longer root, it may not be changed.
    if (::getuid() == 0 && (::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0)) ::_exit(97);
    ::setenv("LC_ALL", "C", 1);
    ::setenv("HOME", folder_.c_str(), 1);
    std::vector<char*> argv;
    // execv wants writable strings, so the copy has to live until the call.
    std::vector<std::string> copy = command;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(98);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return {};
  // A program ended by a signal has no exit status and is reported as -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

bool PostgresServer::start() {
  bin_ = newest_bin();
  if (bin_.empty()) {
    why_ = "PostgreSQL is not installed (Debian's postgresql package; scripts/setup installs it)";
    return false;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "vlr-pg-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    why_ = "no temporary folder";
    return false;
  }
  // Set as soon as the folder exists, so the destructor removes it even when a later step fails.
  folder_ = pattern;
  data_ = folder_ + "/data";
  ::chmod(folder_.c_str(), 0755);
  if (::getuid() == 0 && ::chown(folder_.c_str(), kNobody, kNoGroup) != 0) {
    why_ = "the temporary folder cannot be given to nobody";
    return false;
  }
  ToolRun init = run({bin_ + "/initdb", "-D", data_, "-A", "trust", "-U", "postgres", "-E", "UTF8", "--locale=C",
                      "--no-sync"});
  if (init.status != 0) {
    why_ = "initdb failed: " + init.err;
    return false;
  }
  // fsync=off saves time, and the data need not survive a crash.
  const std::string options = "-c listen_addresses='' -k " + folder_ + " -p " + kPort + " -c fsync=off";
  // -w waits until the server accepts connections, so psql can follow at once.
  ToolRun started = run({bin_ + "/pg_ctl", "-D", data_, "-o", options, "-l", folder_ + "/server.log", "-w", "start"});
  if (started.status != 0) {
    why_ = "the server did not start: " + started.err + slurp(folder_ + "/server.log");
    return false;
  }
  running_ = true;
  return true;
}

PostgresServer::~PostgresServer() {
  // The server must be down before its files are removed; fast does not wait for clients to leave.
  if (running_) (void)run({bin_ + "/pg_ctl", "-D", data_, "-m", "fast", "-w", "stop"});
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

std::string PostgresServer::conninfo(const std::string& database) const {
  // libpq takes a host that begins with a slash as the folder of the socket.
  return "host=" + folder_ + " port=" + kPort + " user=postgres dbname=" + database;
}

ToolRun PostgresServer::psql(const std::vector<std::string>& args) const {
  std::vector<std::string> command = {bin_ + "/psql", "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-h", folder_,
                                      "-p", kPort, "-U", "postgres", "-d", "postgres"};
  // The caller's arguments come last, so a -d among them overrides the database postgres.
  command.insert(command.end(), args.begin(), args.end());
  return run(command);
}

}  // namespace vlrtool::testing

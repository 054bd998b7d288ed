/*
 * Builds a table's keys and turns the result into messages and an exit status. build_keys makes
 * one run_build call for the request as a whole and further ones for single keys where needed;
 * run_build turns a BuildError into an Outcome. Refused duplicates are set aside and reported at
 * the end, while another error ends the work. The signal handler and the progress callback share
 * one flag, through which Ctrl-C reaches the driver.
 */
#include "keybuilder.h"

#include <strings.h>

#include <csignal>
#include <cstdio>
#include <vector>

#include "libraryfile.h"
#include "progressbar.h"
#include "vellanor/error.h"
#include "wording.h"

namespace vlrtool {
namespace {

// The type that C++ lets a signal handler write; the progress callback reads it during the build.
volatile std::sig_atomic_t interrupted = 0;

void on_interrupt(int) { interrupted = 1; }

// Ctrl-C during the build asks the driver to stop at its next report.
class InterruptAsStop {
 public:
  InterruptAsStop() { previous_ = std::signal(SIGINT, on_interrupt); }
  ~InterruptAsStop() { std::signal(SIGINT, previous_); }
  InterruptAsStop(const InterruptAsStop&) = delete;
  InterruptAsStop& operator=(const InterruptAsStop&) = delete;

 private:
  void (*previous_)(int);
};

// How one build ended: its error, the key it ended on and, for a refused
// duplicate, the lowest record number refused.
struct Outcome {
  // 0 means built. build_keys puts a fresh Outcome in place of a refusal it has set aside, so that
  // its loops go on.
  int error = 0;
  // Stays -1 when the failure names no key of the schema; the messages then show "?".
  int key = -1;
  std::uint32_t refused = 0;
  std::string text;  // the error as the driver says it
};

// Catches BuildError alone; other exceptions pass through build_keys to its caller.
Outcome run_build(vlr::Table& table, const BuildRequest& request) {
  const vlr::Schema& schema = table.schema();
  vlr::BuildOptions options;
  if (request.key >= 0) options.key = schema.keys[static_cast<std::size_t>(request.key)].name;
  options.full = request.full;
  options.trim = request.trim;
  Progress bar(100);
  InterruptAsStop interrupts;
  // Clears an interrupt left from an earlier build, which would otherwise stop this one at its
  // first report.
  interrupted = 0;
  options.progress = [&](const vlr::BuildProgress& progress) {
    // Held within 0 to 100 because the bar was made for 100 steps and the cast below would turn a
    // negative value into a huge one.
    const int done = progress.percentage < 0 ? 0 : progress.percentage > 100 ? 100 : progress.percentage;
    if (!progress.done) bar.update(static_cast<std::uint64_t>(done), progress.records);
    return interrupted == 0;
  };
  try {
    table.build(options);
    return {};
  } catch (const vlr::BuildError& failure) {
    return {failure.number(), key_named(table, failure.key()), failure.first_refused(), error_text(failure)};
  }
}

}  // namespace

int key_named(const vlr::Table& table, const std::string& name) {
  const std::vector<vlr::Key>& keys = table.schema().keys;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    // An empty name matches nothing, so a failure without a key's name gives -1.
    if (!name.empty() && strcasecmp(keys[k].name.c_str(), name.c_str()) == 0) return static_cast<int>(k);
  }
  return -1;
}

int build_keys(vlr::Table& table, const std::string& name, const BuildRequest& request, const char* command) {
  const std::vector<vlr::Key>& keys = table.schema().keys;
  // A key that refused a duplicate has every other entry: the keys after it
  // are built one by one, so that only the refused records stay out.
  std::vector<Outcome> refused;
  Outcome outcome;
  // Keys kept on demand get a build of their own first, and only when the request is for every key
  // and asks for them.
  for (int k = 0; request.key < 0 && request.on_demand_too && k < static_cast<int>(keys.size()); ++k) {
    const vlr::Key& key = keys[static_cast<std::size_t>(k)];
    if (!key.on_demand || key.run_time) continue;
    outcome = run_build(table, BuildRequest{.key = k, .full = request.full});
    // The comma ties both actions to the if: the refusal is kept and the error cleared, so the
    // next line does not leave the loop.
    if (outcome.error == vlr::errc::kDuplicateKey) refused.push_back(outcome), outcome = Outcome{};
    if (outcome.error != 0) break;
  }
  if (outcome.error == 0) outcome = run_build(table, request);
  const bool every_key = request.key < 0 && !request.trim;
  // Going on needs the place of the refusing key. If key 2 of keys 0 to 4 refuses, the loop starts
  // at 3 and builds 3 and 4 singly, setting aside further refusals.
  if (every_key && outcome.error == vlr::errc::kDuplicateKey && outcome.key >= 0) {
    refused.push_back(outcome);
    const int after = outcome.key + 1;
    outcome = Outcome{};
    for (int k = after; k < static_cast<int>(keys.size()) && outcome.error == 0; ++k) {
      if (keys[static_cast<std::size_t>(k)].on_demand) continue;
      outcome = run_build(table, BuildRequest{.key = k, .full = request.full});
      if (outcome.error == vlr::errc::kDuplicateKey) {
        refused.push_back(outcome);
        outcome = Outcome{};
      }
    }
  } else if (outcome.error == vlr::errc::kDuplicateKey) {
    refused.push_back(outcome);
    outcome = Outcome{};
  }
  // Refusals have been cleared from outcome by now, so an error left here is a stop or a real
  // failure.
  if (outcome.error != 0) {
    const std::string key = outcome.key >= 0 ? keys[static_cast<std::size_t>(outcome.key)].name : std::string("?");
    if (outcome.error == vlr::errc::kBuildStopped) {
      std::fprintf(stderr, "%s: %s: key %s: stopped (%s); building again resumes where it stopped\n", command,
                   name.c_str(), key.c_str(), outcome.text.c_str());
    } else {
      std::fprintf(stderr, "%s: %s: key %s: %s\n", command, name.c_str(), key.c_str(), outcome.text.c_str());
    }
    return 1;
  }
  for (std::size_t k = 0; k < keys.size() && request.show_entries; ++k) {
    if (request.key >= 0 && static_cast<int>(k) != request.key) continue;
    std::printf("%s: %s\n", keys[k].name.c_str(), counted(table.entries(keys[k].name), "entry", "entries").c_str());
  }
  if (refused.empty()) return 0;
  // Sends the counts out before the refusals go to standard error, which keeps their order when
  // both streams end up in one place.
  std::fflush(stdout);
  for (const Outcome& r : refused) {
    const std::string key = r.key >= 0 ? keys[static_cast<std::size_t>(r.key)].name : std::string("?");
    std::string record = r.refused != 0 ? std::to_string(r.refused) : std::string("?");
    if (r.refused != 0 && request.origin) {
      if (std::string origin = request.origin(r.refused); !origin.empty()) record += " (" + origin + ")";
    }
    std::fprintf(stderr, "%s: %s: key %s: record %s has the value of an earlier record (%s); every other entry is built\n",
                 command, name.c_str(), key.c_str(), record.c_str(), r.text.c_str());
  }
  return 1;
}

}  // namespace vlrtool

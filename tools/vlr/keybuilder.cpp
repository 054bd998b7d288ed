#include "keybuilder.h"

#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

#include "host/driverblocks.h"
#include "host/hosterror.h"
#include "host/runtime.h"
#include "index/progress.h"
#include "pagefile/corruption.h"
#include "tables/bytes.h"
#include "tables/metadata.h"
#include "tables/tablename.h"
#include "tables/table.h"
#include "tables/tablewalks.h"
#include "tablefile.h"
#include "tree/recordtree.h"

using host::Op;

namespace vlrtool {
namespace {

// A progress event after every 128th record read: property 29446 with 100
// asks for event-driven builds at granularity 1.
constexpr std::uint16_t kGranularity = 1;
constexpr const char* kEventBuildsProperty = "29446";
constexpr const char* kFinestGranularity = "100";
constexpr const char* kFullBuildProperty = "29232";
constexpr long kRedrawEveryMs = 100;
constexpr int kBarWidth = 30;
constexpr int kDuplicateKey = host::to_int(host::HostError::kDuplicateKey);
constexpr int kBuildStopped = 93;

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

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The bar on standard error, drawn from the build's progress events.
class BuildBar {
 public:
  BuildBar() : terminal_(isatty(2) != 0), started_(std::chrono::steady_clock::now()) {}
  ~BuildBar() {
    if (shown_) std::fprintf(stderr, "\n");
  }
  BuildBar(const BuildBar&) = delete;
  BuildBar& operator=(const BuildBar&) = delete;

  void report(int percentage) {
    ++reports_;
    if (!terminal_) return;
    const double elapsed = seconds_since(started_);
    if (shown_ && (elapsed - drawn_at_) * 1000 < kRedrawEveryMs) return;
    drawn_at_ = elapsed;
    shown_ = true;
    const int done = percentage < 0 ? 0 : percentage > 100 ? 100 : percentage;
    const int filled = done * kBarWidth / 100;
    const std::uint64_t records = reports_ * records_per_report();
    const double rate = elapsed > 0 ? static_cast<double>(records) / elapsed : 0;
    std::string left = "--:--";
    if (done > 0) {
      const long seconds = static_cast<long>(elapsed * (100 - done) / done);
      char text[32];
      std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
      left = text;
    }
    std::fprintf(stderr, "\r[%s%s] %3d%%  %10.0f records/s  %s left ",
                 std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kBarWidth - filled), ' ').c_str(), done, rate,
                 left.c_str());
    std::fflush(stderr);
  }

 private:
  static std::uint64_t records_per_report() {
    return static_cast<std::uint64_t>(build::progress_mask(kGranularity)) + 1;
  }

  bool terminal_;
  bool shown_ = false;
  std::uint64_t reports_ = 0;
  double drawn_at_ = 0;
  std::chrono::steady_clock::time_point started_;
};

// How one build operation ended: its error and the key it was building.
struct Outcome {
  int error = 0;
  int key = -1;
};

// Runs the build operation event-driven: it is deferred, and its
// continue-build request is then run with the events received here.
Outcome run_build(DriverTable& t, const BuildRequest& request) {
  host::DeclaredFile& file = *t.file;
  if (request.full) (void)file.run(Op::kSetProperty, {"1", kFullBuildProperty}, {0});
  (void)file.run(Op::kSetProperty, {kFinestGranularity, kEventBuildsProperty}, {0});
  const Op operation = request.key >= 0 ? Op::kBuildKey : request.trim ? Op::kBuildAndTrim : Op::kBuildAll;
  host::Result asked = request.key >= 0 ? file.run_on_key(operation, request.key) : file.run(operation);
  Outcome outcome{asked.error, request.key};
  if (asked.error != 0 || !host::take_build_request(file.fcb())) return outcome;
  {
    BuildBar bar;
    InterruptAsStop interrupts;
    interrupted = 0;
    host::ScopedEventHandler events([&](int event, std::intptr_t) {
      if (event == host::kEventBuildProgress && file.table() != nullptr) bar.report(file.table()->progress_percentage);
      return interrupted != 0 ? 1 : 0;
    });
    outcome.error = file.run(Op::kContinueBuild).error;
  }
  // The key being built when the build ended is the one it ended on.
  const vlr::OpenTable* table = file.table();
  if (table != nullptr && table->deferred_key != nullptr) outcome.key = table->deferred_key->position;
  return outcome;
}

bool on_demand(const DriverTable& t, int key) {
  return (t.file->table()->keys[key].flags & vlr::kKeyFlagOnDemand) != 0;
}

// The key's mark as the file holds it: after a refused duplicate, the
// lowest record number refused.
std::optional<std::uint32_t> stored_mark(const std::string& name, int key) {
  vlr::ParsedName parsed = vlr::parse_name(name.c_str());
  TableFile opened = open_table_file(parsed.file);
  if (opened.file == nullptr) return std::nullopt;
  std::optional<std::uint32_t> mark;
  try {
    if (vlr::StoredRecord* table = vlr::find_table(*opened.file, parsed.table)) {
      vlr::OwnedRecord probe = vlr::metadata_record(vlr::table_number_of(*table), key);
      probe->total_length = probe->key_length;
      vlr::StoredRecord* meta = vlr::RecordTree(*opened.file).find_exact(*probe);
      if (meta != nullptr && meta->data_length() >= vlr::kMetadataDataLength) {
        mark = vlr::load_le32(meta->data() + vlr::kMetadataSecondAt);
      }
    }
  } catch (const vlr::DataCorruption&) {
  }
  close_table_file(opened);
  return mark;
}

}  // namespace

int key_named(const DriverTable& table, const std::string& name) { return table.shape.find_key(name); }

int build_keys(DriverTable& t, const std::string& name, const BuildRequest& request, const char* command) {
  Outcome outcome = run_build(t, request);
  // A key that refused a duplicate has every other entry: the keys after it
  // are built one by one, so that only the refused records stay out.
  std::vector<int> refused;
  const bool every_key = request.key < 0 && !request.trim;
  if (every_key && outcome.error == kDuplicateKey && outcome.key >= 0) {
    refused.push_back(outcome.key);
    const int after = outcome.key + 1;
    outcome = Outcome{};
    for (int k = after; k < static_cast<int>(t.shape.keys.size()) && outcome.error == 0; ++k) {
      if (on_demand(t, k)) continue;
      outcome = run_build(t, BuildRequest{.key = k, .full = request.full});
      if (outcome.error == kDuplicateKey) {
        refused.push_back(k);
        outcome = Outcome{};
      }
    }
  } else if (outcome.error == kDuplicateKey) {
    refused.push_back(outcome.key);
    outcome = Outcome{};
  }
  if (outcome.error != 0) {
    const std::string key = outcome.key >= 0 ? t.shape.keys[static_cast<std::size_t>(outcome.key)].name : std::string("?");
    if (outcome.error == kBuildStopped) {
      std::fprintf(stderr, "%s: %s: key %s: stopped (%s); building again resumes where it stopped\n", command,
                   name.c_str(), key.c_str(), host_error_text(outcome.error).c_str());
    } else {
      std::fprintf(stderr, "%s: %s: key %s: %s\n", command, name.c_str(), key.c_str(),
                   host_error_text(outcome.error).c_str());
    }
    return 1;
  }
  for (std::size_t k = 0; k < t.shape.keys.size(); ++k) {
    if (request.key >= 0 && static_cast<int>(k) != request.key) continue;
    host::Result entries = t.file->run_on_key(Op::kRecordsInKey, static_cast<int>(k));
    std::printf("%s: %llu entries\n", t.shape.keys[k].name.c_str(),
                static_cast<unsigned long long>(static_cast<std::uint32_t>(entries.value)));
  }
  if (refused.empty()) return 0;
  std::fflush(stdout);
  t.file.reset();  // closes the table, so that the file can be read alone
  for (int k : refused) {
    const std::optional<std::uint32_t> mark = stored_mark(name, k);
    std::fprintf(stderr, "%s: %s: key %s: record %s has the value of an earlier record (%s); every other entry is built\n",
                 command, name.c_str(), t.shape.keys[static_cast<std::size_t>(k)].name.c_str(),
                 mark ? std::to_string(*mark).c_str() : "?", host_error_text(kDuplicateKey).c_str());
  }
  return 1;
}

}  // namespace vlrtool

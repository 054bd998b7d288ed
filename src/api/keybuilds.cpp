// Key builds: one key or every key, from the marks or from the first
// record. With a progress callback the build runs event-driven: the driver
// defers it, and its continue-build request then runs with the progress
// events told to the callback, whose false answer stops it.
#include <exception>
#include <string>

#include "entry/filecatalogue.h"
#include "api/tablestate.h"
#include "host/runtime.h"
#include "vellanor/table.h"

namespace vlr {
inline namespace v1 {
namespace {

using host::Op;

constexpr const char* kFullBuildProperty = "29232";
// Event-driven builds at granularity 1 (101 less the value), which reports
// after every 128th record read.
constexpr const char* kEventBuildsProperty = "29446";
constexpr const char* kFinestGranularity = "100";
constexpr std::uint64_t kRecordsPerReport = 128;
constexpr int kDuplicateKey = 40;

// The progress events of one build, told to the program's callback. A
// callback that throws stops the build; its exception is the build's.
class ProgressEvents {
 public:
  ProgressEvents(program::DeclaredFile& declared, const std::function<bool(const BuildProgress&)>& progress)
      : declared_(declared), progress_(progress) {}

  int answer(int event) {
    if (failure_) return 1;
    BuildProgress report;
    report.done = event != host::kEventBuildProgress;
    if (event == host::kEventBuildProgress) ++reports_;
    report.records = reports_ * kRecordsPerReport;
    const host::OpenTable* table = declared_.table();
    report.percentage = table == nullptr ? 0 : table->progress_percentage;
    try {
      return progress_(report) ? 0 : 1;
    } catch (...) {
      failure_ = std::current_exception();
      return 1;
    }
  }

  void rethrow() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  program::DeclaredFile& declared_;
  const std::function<bool(const BuildProgress&)>& progress_;
  std::uint64_t reports_ = 0;
  std::exception_ptr failure_;
};

}  // namespace

void Table::build(const BuildOptions& options) {
  const int key = options.key.empty() ? -1 : state_->key_index(options.key);
  if (key >= 0 && options.trim) throw std::invalid_argument("a build that trims the file builds every key");
  state_->must_write();
  api::DriverLock lock;
  api::Statements& s = *state_->statements;
  program::DeclaredFile& declared = s.declared();
  state_->current = 0;
  ++state_->epoch;
  if (options.full) s.run(Op::kSetProperty, {"1", kFullBuildProperty}, {0});
  const bool events = static_cast<bool>(options.progress);
  if (events) s.run(Op::kSetProperty, {kFinestGranularity, kEventBuildsProperty}, {0});
  const Op operation = key >= 0 ? Op::kBuildKey : options.trim ? Op::kBuildAndTrim : Op::kBuildAll;
  program::Result result = key >= 0 ? s.try_run_on_key(operation, key) : s.try_run(operation);
  if (result.error == 0 && events && host::take_build_request(declared.fcb())) {
    ProgressEvents progress(declared, options.progress);
    {
      host::ScopedEventHandler handler([&](int event, std::intptr_t) { return progress.answer(event); });
      result = s.try_run(Op::kContinueBuild);
    }
    progress.rethrow();
  }
  if (result.error == 0) return;
  // The key being built when the build ended is the one it ended on.
  int ended = key;
  const host::OpenTable* table = declared.table();
  if (table != nullptr && table->deferred_key != nullptr) ended = table->deferred_key->position;
  const std::string name = ended >= 0 ? state_->schema.keys[static_cast<std::size_t>(ended)].name : std::string();
  const std::uint32_t refused = result.error == kDuplicateKey && ended >= 0 && table != nullptr
                                    ? entry::key_mark(*table, ended)
                                    : 0;
  throw BuildError(api::error_of(result, state_->file->path, state_->name), name, refused);
}

}  // namespace v1
}  // namespace vlr

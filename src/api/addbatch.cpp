#include "api/addbatch.h"

#include <optional>
#include <string>

#include "api/drivercalls.h"

namespace vlr::api {
namespace {

using Clock = std::chrono::steady_clock;

// The process's one waiting batch, guarded by the driver lock.
struct WaitingBatch {
  Statements* statements = nullptr;  // nullptr: none waits
  std::uint32_t adds = 0;
  std::uint32_t limit = 0;
  std::chrono::milliseconds wait{0};
  Clock::time_point began;
};

WaitingBatch g_batch;
std::optional<vlr::Error> g_failure;  // a batch's failed commit no caller has seen

// Commits the batch; answers the failure, with how many adds it lost.
std::optional<vlr::Error> commit_batch() {
  WaitingBatch batch = g_batch;
  g_batch = WaitingBatch{};
  if (batch.statements == nullptr) return std::nullopt;
  const program::Result result = batch.statements->run_quietly(host::Op::kFlushStream);
  if (result.error == 0) return std::nullopt;
  const vlr::Error error = error_of(result, batch.statements->file(), batch.statements->table());
  return vlr::Error(error, "the commit of a batch of " + std::to_string(batch.adds) +
                               (batch.adds == 1 ? " add" : " adds") + " failed, and they are not in the file");
}

}  // namespace

void settle_batch(const Statements* joining) noexcept {
  if (g_batch.statements == nullptr || g_batch.statements == joining) return;
  try {
    if (std::optional<vlr::Error> failure = commit_batch(); failure && !g_failure) g_failure = std::move(failure);
  } catch (...) {
    // Out of memory for the message: the failure cannot be kept.
  }
}

void throw_kept_batch_failure() {
  if (!g_failure) return;
  vlr::Error failure = std::move(*g_failure);
  g_failure.reset();
  throw failure;
}

bool batch_idle() { return g_batch.statements == nullptr && !g_failure; }

bool batch_waits_on(const Statements& statements) { return g_batch.statements == &statements; }

bool begin_batch(Statements& statements, std::uint32_t limit, std::chrono::milliseconds wait) {
  if (limit <= 1 || g_batch.statements != nullptr) return false;
  const host::OpenTable* table = statements.declared().table();
  if (table == nullptr || table->stream != 0) return false;  // the program streams (Table::stream)
  statements.run(host::Op::kStream);
  g_batch = WaitingBatch{.statements = &statements, .adds = 0, .limit = limit, .wait = wait, .began = Clock::now()};
  return true;
}

void count_batched_add(Statements& statements) {
  if (g_batch.statements != &statements) return;
  ++g_batch.adds;
  if (g_batch.adds < g_batch.limit && Clock::now() - g_batch.began < g_batch.wait) return;
  if (std::optional<vlr::Error> failure = commit_batch()) throw *failure;
}

void flush_batch() {
  DriverLock lock;  // commits the waiting batch
  throw_kept_batch_failure();
}

void forget_batch_of(const Statements& statements) noexcept {
  if (g_batch.statements != &statements) return;
  settle_batch(nullptr);
}

}  // namespace vlr::api

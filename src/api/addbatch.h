// Adds outside a transaction commit in batches. The first add of a batch
// defers its table's commits (as a stream does) and the batch commits, one
// durable commit for all of it, after OpenOptions::adds_per_commit adds,
// at the first add once OpenOptions::batch_wait (10 ms) has passed since
// the batch began, and
// at the beginning of any other call into the library, in any table of any
// file, in this process: a read, a put, a close, a transaction, a stream.
// No thread or timer is started, so a waiting batch holds the file's
// writer lock until the process's next call: another process's writer
// waits at most batch_wait after the batch began while this one goes on
// adding, and as long as this one stops calling otherwise. Readers of
// other processes are not held up; they see the batches committed.
//
// A batch's commit that fails is thrown to the caller: from the add that
// ended the batch, from File::flush(), or else from the next call that
// reaches the driver; a destructor (a Table's close) that commits keeps
// the failure for that next call.
#pragma once

#include <chrono>
#include <cstdint>

namespace vlr::api {

class Statements;

// At the beginning of a call into the library (the outermost driver lock):
// commits the waiting batch unless the call is an add that joins it
// (joining, its table's statements). Never throws; a failure is kept.
void settle_batch(const Statements* joining) noexcept;

// Throws the failure of a batch's commit that no one has seen yet.
void throw_kept_batch_failure();

// Whether no batch waits and no failure is kept: then a call needs neither
// settle_batch nor throw_kept_batch_failure, and may share the driver lock.
bool batch_idle();

// Whether the waiting batch is the table's, which its next add joins.
bool batch_waits_on(const Statements& statements);

// Begins a batch of up to limit adds, and of wait, on the table, when none
// waits and the table does not stream already (Table::stream); answers
// whether it did.
bool begin_batch(Statements& statements, std::uint32_t limit, std::chrono::milliseconds wait);

// After an add that joined the batch: commits it when it holds its limit
// of adds or has waited its time. Throws the commit's failure.
void count_batched_add(Statements& statements);

// Commits the waiting batch, if any, and throws its failure or one kept.
void flush_batch();

// When the statements go: commits their waiting batch quietly.
void forget_batch_of(const Statements& statements) noexcept;

}  // namespace vlr::api

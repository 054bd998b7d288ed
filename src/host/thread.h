// The host's thread numbers: a small number for each thread that runs
// statements, so that files declared with one instance per thread can be told
// apart by the thread that uses them.
#pragma once

#include <cstdint>

// The calling thread's number: 1 for the first thread that asks, then 2, 3,
// ... in the order threads first ask. A thread keeps its number for its life;
// numbers are not reused.
std::int32_t Hst$THREAD();

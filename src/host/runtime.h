// The host runtime's start and end, its clock, its characters and its
// events: the small services every part of the driver may call.
#pragma once

#include <cstdint>

// A start or end routine of a library: called with 0 at start, 1 at end.
using InitRoutine = void (*)(int phase);

// Runs each routine of the table with 0 and keeps the table for __systerm,
// which runs them with 1 in the reverse order.
void __sysinit(const InitRoutine* routines, int count);
void __systerm();
void Hst$init();
// Frees a queue the library declared, named by its descriptor text.
void Hst$FREEqueue(const char* descriptor);

// The upper-case form of a character of the ANSI (Windows-1252) set.
int Hst$isftoupper(int character);

// Raises a host event; a non-zero answer asks the caller to stop.
int Wsl$DoEvent(int event, std::intptr_t argument);

namespace host {

// The host clock: hundredths of a second from an arbitrary start.
long clock_ticks();

// Test hook: the answer Wsl$DoEvent gives from now on.
void set_event_answer(int answer);

}  // namespace host

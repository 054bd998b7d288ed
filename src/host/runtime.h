// The host runtime's start and end, its clock, its characters and its
// events: the small services every part of the driver may call.
#pragma once

#include <cstdint>
#include <functional>

#include "host/blocks.h"
#include "platform/win32.h"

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

// Raises a host event; a non-zero answer asks the caller to stop. The
// answer is the thread's event handler's (host::ScopedEventHandler), or the
// test answer when the thread has none.
int Wsl$DoEvent(int event, std::intptr_t argument);

// The window of the host that is active now: where the driver posts the
// messages meant for the host.
platform::HWND Wsl$GetActiveWindow();

namespace host {

// The events a key build raises: progress while it reads the data records
// (argument 0; the percentage is in the OpenTable), and its end (argument
// 1). A non-zero answer to either stops the build.
constexpr int kEventBuildProgress = 5697;
constexpr int kEventBuildDone = 5698;

// The window message a deferred build posts to the host's active window;
// its lparam is the HostFCB whose build waits for continue_build.
constexpr unsigned kMessageContinueBuild = 0x2420;

// The host's active window unless a program names another.
constexpr platform::HWND kMainWindow = 1;
void set_active_window(platform::HWND window);

// Receives the events raised on the installing thread while it lives, and
// gives the answer; the handler it replaced comes back when it goes.
using EventHandler = std::function<int(int event, std::intptr_t argument)>;
class ScopedEventHandler {
 public:
  explicit ScopedEventHandler(EventHandler handler);
  ~ScopedEventHandler();
  ScopedEventHandler(const ScopedEventHandler&) = delete;
  ScopedEventHandler& operator=(const ScopedEventHandler&) = delete;

 private:
  EventHandler previous_;
};

// Takes the continue-build messages waiting for file, answering whether
// there was one. The address in a message is only compared with file, never
// followed, so a stray message cannot make the host touch another block.
bool take_build_request(const HostFCB* file);

// The host clock: hundredths of a second from an arbitrary start.
long clock_ticks();
constexpr long kClockTicksPerSecond = 100;

// Test hook: the answer Wsl$DoEvent gives from now on.
void set_event_answer(int answer);

}  // namespace host

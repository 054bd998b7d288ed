/*
 * Runs library start and end routines, folds characters to upper case, and answers events, the
 * active window and the clock. The active window and the fixed event answer are shared by the
 * whole process; the event handler belongs to one thread and goes ahead of the fixed answer.
 */
#include "host/runtime.h"

#include <chrono>
#include <vector>

#include "host/bracket.h"
#include "platform/message.h"

namespace {

std::vector<InitRoutine>& routine_table() {
  static std::vector<InitRoutine> table;
  return table;
}

int event_answer = 0;
platform::HWND active_window = host::kMainWindow;
thread_local host::EventHandler event_handler;

}  // namespace

void __sysinit(const InitRoutine* routines, int count) {
  routine_table().assign(routines, routines + (count < 0 ? 0 : count));
  for (InitRoutine routine : routine_table()) routine(0);
}

void __systerm() {
  std::vector<InitRoutine> table;
  // The swap empties the kept table before a routine runs, so a second call finds nothing to run.
  table.swap(routine_table());
  for (auto it = table.rbegin(); it != table.rend(); ++it) (*it)(1);
}

void Hst$init() { host::note_service_call({"Hst$init", nullptr, 0, 0, 0}); }

void Hst$FREEqueue(const char* descriptor) {
  host::note_service_call({std::string("Hst$FREEqueue ") + (descriptor ? descriptor : ""),
                           nullptr, 0, 0, 0});
}

int Hst$isftoupper(int character) {
  // Only the low byte counts, so a negative char works too: -32 becomes 0xE0 and gives 0xC0.
  int c = character & 0xFF;
  if (c >= 'a' && c <= 'z') return c - 0x20;
  // 0xF7 is the division sign and has no upper-case form; 0xFF is left to the switch, as its
  // capital is not 0x20 below.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
  }
}

int Wsl$DoEvent(int event, std::intptr_t argument) {
  host::note_service_call({"Wsl$DoEvent", nullptr, event, 0, static_cast<int>(argument)});
  if (event_handler) return event_handler(event, argument);
  return event_answer;
}

platform::HWND Wsl$GetActiveWindow() { return active_window; }

namespace host {

long clock_ticks() {
  using namespace std::chrono;
  // The division cuts down: 1239 ms gives 123.
  return static_cast<long>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() / 10);
}

void set_event_answer(int answer) { event_answer = answer; }

void set_active_window(platform::HWND window) { active_window = window; }

// Handlers nest: destroy them in reverse order on the installing thread, or the wrong one comes
// back.
ScopedEventHandler::ScopedEventHandler(EventHandler handler) : previous_(std::move(event_handler)) {
  event_handler = std::move(handler);
}

ScopedEventHandler::~ScopedEventHandler() { event_handler = std::move(previous_); }

bool take_build_request(const HostFCB* file) {
  return platform::take_posted_messages(kMessageContinueBuild, reinterpret_cast<std::intptr_t>(file)) > 0;
}

}  // namespace host

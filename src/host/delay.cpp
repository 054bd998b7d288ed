/*
 * Sleeps through the standard library, which may overrun the time asked.
 */
#include "host/delay.h"

#include <chrono>
#include <thread>

void Hst$DELAY(std::int32_t milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

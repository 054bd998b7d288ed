// Pausing the calling thread, as the host's DELAY statement does.
#pragma once

#include <cstdint>

// Sleeps for the given number of milliseconds (nothing for 0 or less).
void Hst$DELAY(std::int32_t milliseconds);

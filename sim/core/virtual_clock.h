// Virtual clock for deterministic tests: the library's tick counter, sleeps and seconds clock
// run on simulated time that advances only when the library sleeps or a simulated read waits.
#pragma once

#include <cstdint>

namespace sim {

// Installs the virtual clock as the library's clock (PlatSetClock). Time starts at
// `startMs` on the tick counter and at `startSeconds` on the seconds clock.
void VirtualClockInstall(uint32_t startMs = 1000, uint32_t startSeconds = 1700000000u);
// Restores the native clock.
void VirtualClockUninstall();
bool VirtualClockInstalled();

// Milliseconds elapsed since installation, as a 64-bit count that never wraps.
uint64_t VirtualElapsedMs();
// Current tick value as the library sees it.
uint32_t VirtualTickMs();
// Moves time forward (sleeps and simulated waits call this).
void VirtualAdvance(uint32_t ms);
// Total milliseconds the library has slept (sleep calls only).
uint64_t VirtualSleptMs();

}  // namespace sim

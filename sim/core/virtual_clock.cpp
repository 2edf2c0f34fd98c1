/*
 * Holds one 64-bit count of simulated milliseconds and derives both the tick counter and the
 * seconds clock from it, so the two stay in step. Library sleeps and VirtualAdvance both add to
 * it.
 */
#include "core/virtual_clock.h"

#include "platform/platform.h"

namespace sim {
namespace {

uint32_t g_startMs = 0;
uint32_t g_startSeconds = 0;
uint64_t g_elapsedMs = 0;
uint64_t g_sleptMs = 0;
bool g_installed = false;

// The sum wraps at 32 bits: with a start of 1000 it reads 0 again after 4294966296 ms.
uint32_t Tick() { return g_startMs + static_cast<uint32_t>(g_elapsedMs); }
void Sleep(uint32_t ms) {
    g_sleptMs += ms;
    g_elapsedMs += ms;
}
uint32_t Seconds() { return g_startSeconds + static_cast<uint32_t>(g_elapsedMs / 1000); }

const PlatClockOps kVirtualOps = {Tick, Sleep, Seconds};

}  // namespace

void VirtualClockInstall(uint32_t startMs, uint32_t startSeconds) {
    g_startMs = startMs;
    g_startSeconds = startSeconds;
    g_elapsedMs = 0;
    g_sleptMs = 0;
    g_installed = true;
    PlatSetClock(&kVirtualOps);
}

void VirtualClockUninstall() {
    g_installed = false;
    PlatSetClock(nullptr);
}

bool VirtualClockInstalled() { return g_installed; }
uint64_t VirtualElapsedMs() { return g_elapsedMs; }
uint32_t VirtualTickMs() { return Tick(); }
void VirtualAdvance(uint32_t ms) { g_elapsedMs += ms; }
uint64_t VirtualSleptMs() { return g_sleptMs; }

}  // namespace sim

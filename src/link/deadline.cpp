/*
 * Fixes a wait's end tick once, so repeated checks and partial waits all count against the same
 * end.
 */
#include "link/deadline.h"

#include "platform/platform.h"

LinkDeadline LinkDeadlineAfter(int32_t ms) {
    if (ms < 0) return LinkDeadline{0, true};
    return LinkDeadline{PlatTickMs() + static_cast<uint32_t>(ms), false};
}

bool LinkDeadlinePassed(const LinkDeadline& deadline) {
    // Across the wrap, dwEnd 0x00000010 less tick 0xFFFFFFF0 gives 32, so the wait still runs;
    // equal ticks give 0, already passed.
    return !deadline.bNone && static_cast<int32_t>(deadline.dwEnd - PlatTickMs()) <= 0;
}

uint32_t LinkDeadlineLeft(const LinkDeadline& deadline, uint32_t cap) {
    if (deadline.bNone) return cap;
    const int32_t left = static_cast<int32_t>(deadline.dwEnd - PlatTickMs());
    if (left <= 0) return 0;
    return static_cast<uint32_t>(left) < cap ? static_cast<uint32_t>(left) : cap;
}

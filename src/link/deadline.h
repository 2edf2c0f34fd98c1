// Deadlines of the link's waits on the monotonic millisecond clock of the platform layer
// (PlatTickMs). The tick wraps at 2^32, so times are compared by their signed difference;
// every wait of the link is far shorter than 2^31 ms.
#pragma once

#include <cstdint>

struct LinkDeadline {
    uint32_t dwEnd;  // tick at which the wait ends
    bool bNone;      // no limit
};

// The deadline `ms` milliseconds from now; a negative count gives no limit.
LinkDeadline LinkDeadlineAfter(int32_t ms);
// True once the clock has reached the deadline (never for no limit).
bool LinkDeadlinePassed(const LinkDeadline& deadline);
// Milliseconds left until the deadline, at most `cap` (cap for no limit, 0 once passed).
uint32_t LinkDeadlineLeft(const LinkDeadline& deadline, uint32_t cap);

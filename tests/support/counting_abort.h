// An abort callback for the host records (pfnAbort) that counts its calls and asks to stop
// once the count reaches a set number. One exists per test process (the callback takes no
// argument).
#pragma once

#include <cstdint>

#include "tornikel.h"

namespace support {

class CountingAbort {
   public:
    // Counts from `calls` on; the callback answers 1 from the call that makes the count
    // reach `stopAt`, 0 before it.
    static void Arm(int stopAt, int calls = 0);
    static int Calls();
    static int16_t TK_API Callback();
};

}  // namespace support

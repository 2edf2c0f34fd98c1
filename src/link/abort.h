// The host's abort callback as the link's waits see it.
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define TK_ABORT_CALL __stdcall
#else
#define TK_ABORT_CALL
#endif

// A host function without arguments; a non-zero result abandons the wait in progress.
// Same type as the host header's abort callback.
typedef int16_t(TK_ABORT_CALL* LinkAbortFn)(void);

// True when a callback is given and it asks to stop.
inline bool LinkAborted(LinkAbortFn abortFn) {
    return abortFn != nullptr && abortFn() != 0;
}

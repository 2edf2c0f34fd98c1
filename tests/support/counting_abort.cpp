// The counting abort callback.
#include "support/counting_abort.h"

namespace support {

namespace {
int g_calls = 0;
int g_stopAt = 1;
}  // namespace

void CountingAbort::Arm(int stopAt, int calls) {
    g_stopAt = stopAt;
    g_calls = calls;
}

int CountingAbort::Calls() {
    return g_calls;
}

int16_t TK_API CountingAbort::Callback() {
    // The count rises before the comparison: after Arm(3) two calls answer 0, the third and later
    // ones 1.
    return ++g_calls >= g_stopAt ? 1 : 0;
}

}  // namespace support

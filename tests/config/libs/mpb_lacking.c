/* A parameter library for the loader tests that lacks MPB_iReadParameter: only MPB_iGetMode
 * (answering 7) and two batch functions are exported. */
#include <stdint.h>

#define LACKING_EXPORT __attribute__((visibility("default")))

LACKING_EXPORT int16_t MPB_iGetMode(void) {
    return 7;
}
LACKING_EXPORT int16_t MPB_iBatchOpen(void) {
    return 0;
}
LACKING_EXPORT int16_t MPB_iBatchClose(void) {
    return 0;
}

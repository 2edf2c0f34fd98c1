// Stand-in for offline data authentication until it is built.
#include "emv/sda.h"

int16_t EmvSda(const uint8_t* aid, int16_t aidLength, const char* date) {
    (void)aid;
    (void)aidLength;
    (void)date;
    return 0;
}

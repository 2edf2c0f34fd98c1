#include "sam/sam_startup.h"

#include "tornikel.h"

int16_t SamStartup(bool on) {
    (void)on;
    return PP_OK;
}

void SamForget() {}

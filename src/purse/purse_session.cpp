#include "purse/purse_session.h"

#include "tornikel.h"

void PurseSessionForget() {}

uint8_t PurseAppOptionFlags() {
    return 0;
}

int16_t PurseShowBalance() {
    return PP_OK;
}

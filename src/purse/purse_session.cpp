#include "purse/purse_session.h"

#include "tornikel.h"

namespace {

uint16_t s_atrStatus = 0;

}  // namespace

void PurseSessionForget() {}

void PurseSessionSetAtrStatus(uint16_t status) {
    s_atrStatus = status;
}

uint16_t PurseSessionAtrStatus() {
    return s_atrStatus;
}

uint8_t PurseAppOptionFlags() {
    return 0;
}

int16_t PurseShowBalance() {
    return PP_OK;
}

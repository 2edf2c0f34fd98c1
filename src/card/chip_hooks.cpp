// The purse and EMV steps as the chip branch sees them, before those steps
// are built in.
#include "card/chip_hooks.h"

#include "card/chip_branch.h"

void PurseSessionForget() {}

int16_t ChipPurseRecognition(CardRequest* request) {
    (void)request;
    return CHIP_NOT_PURSE_CARD;
}

int16_t ChipEmvProcessing(CardRequest* request) {
    (void)request;
    return PP_ERR_NOT_SUPPORTED;
}

uint8_t PurseAppOptionFlags() {
    return 0;
}

void ChipShowPurseBalance() {}

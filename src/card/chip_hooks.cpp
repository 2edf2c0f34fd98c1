// The purse, security module and EMV steps as the chip branch sees them, before those steps
// are built in.
#include "card/chip_hooks.h"

#include "card/chip_branch.h"
#include "card/chip_card_processing.h"

void PurseSessionForget() {}

void SamForget() {}

void SamStartupOff() {}

int16_t ChipPurseRecognition(CardRequest* request) {
    (void)request;
    return CHIP_NOT_PURSE_CARD;
}

int16_t ChipEmvProcessing(CardRequest* request) {
    return EmvCardProcessing(request);
}

uint8_t PurseAppOptionFlags() {
    return 0;
}

void ChipShowPurseBalance() {}

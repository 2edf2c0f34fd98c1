// The chip branch: forget the previous purse card and security module, power the card, hand it
// to the chip steps, power the security module down, then show the balance or clear the display.
#include "card/chip_branch.h"

#include "card/chip_card_processing.h"
#include "purse/purse_recognize.h"
#include "purse/purse_session.h"
#include "sam/sam_startup.h"
#include "slot/internal_codes.h"
#include "slot/pad.h"

int16_t ChipHandOff(CardRequest* request) {
    const int16_t rc = PurseRecognize(request);
    if (rc != CHIP_NOT_PURSE_CARD) return rc;
    return EmvCardProcessing(request);
}

int16_t ChipBranch(CardRequest* request) {
    const PadOps* pad = Pad();
    PurseSessionForget();
    SamForget();

    int16_t rc = pad->display("  PROCESSANDO");
    if (rc != PP_OK) return rc;
    rc = pad->scPower(PP_SLOT_CARD, PP_POWER_ON);
    if (rc != PP_OK) {
        pad->display("");
        return rc;
    }

    rc = ChipHandOff(request);
    SamStartup(false);

    const uint8_t noBalance = PURSE_OPT_NO_BALANCE_A | PURSE_OPT_NO_BALANCE_B;
    if (rc == PP_OK && request->wCardType == PP_CARD_PURSE &&
        (PurseAppOptionFlags() & noBalance) == 0) {
        PurseShowBalance();  // the balance stays on the display
        return PP_OK;
    }
    pad->display("");
    return rc;
}

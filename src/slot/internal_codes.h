// Codes of the card steps that never reach the host. The host's codes are in tornikel.h, the
// link layer's in link/codes.h; every other outcome a step reports inside the library is
// named here, so that code paths return names and a reader finds every one in one place.
#pragma once

#include <cstdint>

enum : int16_t {
    // The card wait of PP_iGetCard, besides 0 and the host's error codes.
    CARD_WAIT_CHIP_INSERTED = 1,  // a card is in the customer slot: the chip branch follows
    CARD_SWIPE_REFUSED = 2,       // the swiped card carries a chip: the customer is to insert it

    // Outcomes of the chip steps.
    CHIP_NOT_PURSE_CARD = -45,  // the purse recognition found no purse card proper
    CHIP_SWIPE_INSTEAD = -90,   // the customer was asked to swipe the card instead
    CHIP_FIXED_RECORD = -9999,  // the card was read through its fixed record, without GET
                                // PROCESSING OPTIONS
};

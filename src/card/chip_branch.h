// The chip branch of PP_iGetCard: an inserted card is powered and handed to the purse card
// recognition and, when it is not a purse card, to EMV application selection and processing.
#pragma once

#include <cstdint>

#include "tornikel.h"

#include "slot/internal_codes.h"

// The purse recognition, then EMV on -45. Returns the result of the step that decided.
int16_t ChipHandOff(CardRequest* request);

// Runs the chip branch on a record of the natural form. Returns 0 with the record filled,
// CHIP_SWIPE_INSTEAD (the card wait is to run again), or a failure: of the display, of the
// power-on (the display is cleared then), or of the chip steps. The display is cleared at the
// end, except after a purse card whose balance is shown.
int16_t ChipBranch(CardRequest* request);

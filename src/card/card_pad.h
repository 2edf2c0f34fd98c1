// The PIN-pad calls that card acquisition and the chip branch make: the host exports
// PP_iDisplay, PP_iWaitKey, PP_iMagCardWait, PP_iMagCardRead, PP_iSCPower and
// PP_iSCGetCapabilities, in a table that a test can replace (like the serial and clock tables
// of the platform layer). Every call returns the export's own (host) code.
#pragma once

#include <cstdint>

#include "tornikel.h"

struct CardPadOps {
    int16_t(TK_API* display)(const char* text);
    int16_t(TK_API* waitKey)(int16_t timeout, PP_ABORT_FN abort);
    int16_t(TK_API* magCardWait)(int16_t timeout, PP_ABORT_FN abort);
    int16_t(TK_API* magCardRead)(int16_t track, int16_t size, char* output);
    int16_t(TK_API* scPower)(int16_t slot, int16_t action);
    int16_t(TK_API* scGetCapabilities)(int16_t slot, int16_t request, int16_t* length,
                                       uint8_t* data);
};

// The calls in force: the exports unless replaced.
const CardPadOps* CardPad();
// Replaces the calls; null restores the exports.
void CardSetPad(const CardPadOps* ops);

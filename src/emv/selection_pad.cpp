// The PIN-pad calls of application selection, through the host exports for now.
#include "emv/selection_pad.h"

// bPinPadV2 of the session in force.
uint8_t SessionPinPadV2();

int16_t SelectionPadDisplay(const char* text) {
    return PP_iDisplay(text);
}

int16_t SelectionPadWaitKey(int16_t seconds, PP_ABORT_FN abort) {
    return PP_iWaitKey(seconds, abort);
}

int16_t SelectionPadRemoveCard(const char* text, int16_t seconds) {
    return PP_iRemoveCard(text, seconds);
}

uint8_t SelectionPadIsV2() {
    return SessionPinPadV2();
}

// The PIN-pad calls of application selection, through the card-slot service's PIN-pad table.
#include "emv/selection_pad.h"

#include "link/device.h"
#include "slot/pad.h"
#include "slot/remove_card.h"

int16_t SelectionPadDisplay(const char* text) {
    return Pad()->display(text);
}

int16_t SelectionPadWaitKey(int16_t seconds, PP_ABORT_FN abort) {
    return Pad()->waitKey(seconds, abort);
}

int16_t SelectionPadRemoveCard(const char* text, int16_t seconds) {
    return SlotRemoveCard(text, seconds);
}

uint8_t SelectionPadIsV2() {
    return DevicePinPadV2();
}

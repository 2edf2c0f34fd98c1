/*
 * Sees the customer's card out of its slot, choosing by one presence request between a timed
 * message and a polling loop. The loop asks again after each display phase, so a removal is
 * noticed about one phase later at most.
 */
#include "slot/remove_card.h"

#include "link/port.h"
#include "slot/pad.h"
#include "slot/slots.h"
#include "tornikel.h"

namespace {

const char kRemoveCardText[] = "    RETIRE O\r     CARTAO";
const int16_t kRemoveShowMs = 750;
const int16_t kRemoveBlankMs = 250;

}  // namespace

int16_t SlotRemoveCard(const char* text, int16_t seconds) {
    if (seconds < 1 || seconds > 30) return PP_ERR_PARAM;
    bool present = false;
    int16_t r = SlotCardPresent(&present);
    if (r != PP_OK) return r;
    const bool hasText = text != nullptr && text[0] != '\0';
    if (!present) {
        if (hasText) {
            r = PadDisplay(text);
            if (r != PP_OK) return r;
            // The range check at the top keeps this product within int16_t: 30 seconds give 30000.
            PortSleep(static_cast<int16_t>(seconds * 1000));
        }
        return PadDisplay("");
    }

    r = SlotPower(PP_SLOT_CARD, PP_POWER_OFF);
    if (r != PP_OK) return r;
    // The seconds do not limit this wait: it lasts until the card is taken.
    for (;;) {
        // Display results inside the loop are dropped, so only a failing presence request ends the
        // wait early.
        PadDisplay(hasText ? text : "");
        PortSleep(hasText ? kRemoveShowMs : kRemoveBlankMs);
        r = SlotCardPresent(&present);
        if (r != PP_OK) return r;
        if (!present) break;
        PadDisplay(kRemoveCardText);
        PortSleep(kRemoveShowMs);
        r = SlotCardPresent(&present);
        if (r != PP_OK) return r;
        if (!present) break;
    }
    return PadDisplay("");
}

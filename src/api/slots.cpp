/*
 * Maps host slot numbers to internal ones and attaches each slot on demand, noting it as a bit in
 * the session's attached set, which the detach reads and then empties.
 */
#include "api/slots.h"

#include "api/session.h"
#include "api/translate.h"
#include "link/slot_hooks.h"
#include "link/smart_card.h"
#include "tornikel.h"

uint8_t SlotFromHost(int16_t hostSlot) {
    // Host -1 becomes 255 + 1, which the cast wraps to 0, a slot that SlotAttach refuses.
    return static_cast<uint8_t>((static_cast<uint16_t>(hostSlot) & 0xFF) + 1);
}

int16_t SlotAttach(uint8_t s) {
    if (s != SC_SLOT_CARD && s != SC_SLOT_SAM) return PP_ERR_SLOT;
    const uint8_t bit = static_cast<uint8_t>(1u << (s - 1));
    if ((SessionAttachedSlots() & bit) != 0) return PP_OK;
    int16_t r = ScAttach(s, SessionDeviceConfig());
    if (r != 0) return TranslateCode(r);
    // Recorded only after success, so a failed attach is tried again.
    SessionSetAttachedSlots(static_cast<uint8_t>(SessionAttachedSlots() | bit));
    return PP_OK;
}

void SlotsDetachAll() {
    const uint8_t attached = SessionAttachedSlots();
    if ((attached & 0x01) != 0) ScDetach(SC_SLOT_CARD);
    if ((attached & 0x02) != 0) ScDetach(SC_SLOT_SAM);
    SessionSetAttachedSlots(0);
}

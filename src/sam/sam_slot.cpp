// The security module's slot over the card-slot service. Lengths reported by the service are
// checked here, so the module commands never read past what was written.
#include "sam/sam_slot.h"

#include "slot/pad.h"

int16_t SamSlotPower(int16_t slot, int16_t action) {
    return Pad()->scPower(slot, action);
}

int16_t SamSlotAnswerToReset(int16_t slot, int16_t* length, uint8_t* data) {
    *length = 0;
    int16_t got = 0;
    const int16_t r = Pad()->scGetCapabilities(slot, PP_CAP_ANSWER, &got, data);
    if (r != PP_OK) return r;
    if (got < 0 || got > SAM_SLOT_ATR_SIZE) return PP_ERR_READER_ANSWER;
    *length = got;
    return PP_OK;
}

int16_t SamSlotTransmit(int16_t slot, int16_t n, const uint8_t* command, int16_t* answerLength,
                        uint8_t* answer) {
    return SlotCardTransmit(slot, n, command, SAM_SLOT_ANSWER_SIZE, answerLength, answer);
}

// The security module's slot, or an installed replacement. Lengths reported by the access are
// checked here, so the module commands never read past what was written.
#include "sam/sam_slot.h"

#include "tornikel.h"

namespace {

// The PIN pad's module slot is reached through the card-slot service, which is not in this
// tree yet: until then the slot reports that it is not ready.
int16_t PadPower(int16_t slot, int16_t action) {
    (void)slot;
    (void)action;
    return PP_ERR_NOT_READY;
}

int16_t PadAnswerToReset(int16_t slot, int16_t* length, uint8_t* data) {
    (void)slot;
    (void)data;
    *length = 0;
    return PP_ERR_NOT_READY;
}

int16_t PadTransmit(int16_t slot, int16_t n, const uint8_t* command, int16_t* answerLength,
                    uint8_t* answer) {
    (void)slot;
    (void)n;
    (void)command;
    (void)answer;
    *answerLength = 0;
    return PP_ERR_NOT_READY;
}

const SamSlotOps kPad = {PadPower, PadAnswerToReset, PadTransmit};
SamSlotOps g_ops = kPad;

}  // namespace

void SamSlotInstall(const SamSlotOps* ops) {
    g_ops = ops != nullptr ? *ops : kPad;
}

int16_t SamSlotPower(int16_t slot, int16_t action) {
    return g_ops.pfnPower(slot, action);
}

int16_t SamSlotAnswerToReset(int16_t slot, int16_t* length, uint8_t* data) {
    *length = 0;
    int16_t got = 0;
    const int16_t r = g_ops.pfnAnswerToReset(slot, &got, data);
    if (r != PP_OK) return r;
    if (got < 0 || got > SAM_SLOT_ATR_SIZE) return PP_ERR_READER_ANSWER;
    *length = got;
    return PP_OK;
}

int16_t SamSlotTransmit(int16_t slot, int16_t n, const uint8_t* command, int16_t* answerLength,
                        uint8_t* answer) {
    *answerLength = 0;
    int16_t got = 0;
    const int16_t r = g_ops.pfnTransmit(slot, n, command, &got, answer);
    if (r != PP_OK) return r;
    if (got < 0 || got > SAM_SLOT_ANSWER_SIZE) return PP_ERR_READER_ANSWER;
    *answerLength = got;
    return PP_OK;
}

#include "slot/verify_pin.h"

#include <cstring>

#include "link/device.h"
#include "link/display.h"
#include "link/smart_card.h"
#include "slot/pad.h"
#include "slot/slot_card.h"
#include "slot/slots.h"
#include "slot/translate.h"
#include "tornikel.h"
#include "util/convert.h"
#include "util/wipe.h"

namespace {

// PIN material went through these buffers: the typed text, the command and its frames.
void WipeVerify(char* pin, uint8_t* command) {
    WipeSecret(pin, VERIFY_PIN_TEXT_MAX + 1);
    WipeSecret(command, VERIFY_LENGTH);
    ScWipeBuffers();
}

int16_t VerifyTypedPin(int16_t slot, const char* prompt, int16_t timeout, const uint8_t* header,
                       int16_t format, LinkAbortFn abort, uint8_t* sw) {
    // The slot is attached (a bad slot number refused) before the customer is asked for
    // anything; a card installed for the slot needs no attach.
    int16_t r = SlotCardIsInstalled(slot) ? PP_OK : SlotAttach(SlotFromHost(slot));
    if (r != PP_OK) return r;
    char pin[VERIFY_PIN_TEXT_MAX + 1] = {};
    uint8_t command[VERIFY_LENGTH] = {};
    // Through the PIN-pad table and the slot's card, as every card step reaches them, so that a
    // card installed for the slot also receives VERIFY.
    r = Pad()->getString(prompt, VERIFY_PIN_TEXT_MAX, timeout, 1, abort, pin);
    if (r != PP_OK) {
        WipeVerify(pin, command);
        return r;
    }
    VerifyBuild(header, format, pin, command);
    uint8_t answer[PP_SC_ANSWER_SIZE];
    int16_t length = 0;
    r = SlotCardTransmitHidden(slot, VERIFY_LENGTH, command, VERIFY_TRACED, sizeof answer, &length,
                               answer);
    WipeVerify(pin, command);
    if (r != PP_OK) return r;
    if (length < 2) return PP_ERR_READER_ANSWER;
    sw[0] = answer[length - 2];
    sw[1] = answer[length - 1];
    return PP_OK;
}

}  // namespace

void VerifyBuild(const uint8_t* header, int16_t format, const char* pin, uint8_t* command) {
    std::memcpy(command, header, 4);
    command[4] = 0x08;
    const uint8_t kind = static_cast<uint8_t>(format & 0x0F);
    if (kind >= 14) {
        DigitsToBcd(&command[5], pin, 8, -1, 0x0F);
        return;
    }
    const size_t digits = strnlen(pin, VERIFY_PIN_TEXT_MAX);
    command[5] = static_cast<uint8_t>((kind << 4) | (digits & 0x0F));
    DigitsToBcd(&command[6], pin, 7, -1, 0x0F);
}

int16_t SlotVerifyPin(int16_t hostSlot, const char* prompt, int16_t timeout, const uint8_t* header,
                      int16_t format, LinkAbortFn abort, uint8_t* sw) {
    if (DevicePinPadV2() == 0) {
        return VerifyTypedPin(hostSlot, prompt, timeout, header, format, abort, sw);
    }
    const uint8_t s = SlotFromHost(hostSlot);
    int16_t r = SlotAttach(s);
    if (r != PP_OK) return r;
    r = ScVerifyPin(s, prompt, timeout, header, format, abort, sw);
    DisplayShow("");
    return TranslateCode(r);
}

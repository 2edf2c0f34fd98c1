// Offline PIN verification with the try counter and the wrong-PIN dialogue.
#include "emv/offline_pin.h"

#include "emv/card_commands.h"
#include "link/port.h"
#include "slot/pad.h"
#include "slot/verify_pin.h"

namespace {

enum : int16_t {
    kTryCounterMax = 5,      // GET DATA 9F17 answer bytes taken
    kPinBlockFormat = 2,     // the plaintext PIN block of ISO 9564-1 format 2
    kWrongPinShowMs = 1500,  // the wrong-PIN text stays this long before the next prompt
};

// Reads the PIN Try Counter. Returns 0 with *exhausted telling a counter of 0; a failure that
// only means the counter is unknown also gives 0; any other failure is returned.
int16_t TryCounterExhausted(bool* exhausted) {
    *exhausted = false;
    uint8_t counter[kTryCounterMax];
    int16_t length = 0;
    const int16_t r = CardGetData(0x9F17, kTryCounterMax, &length, counter);
    if (r == PP_OK) {
        *exhausted = length >= 1 && counter[0] == 0;
        return PP_OK;
    }
    if (r == PP_ERR_CARD_DATA || r == PP_ERR_CARD_CODING || r <= PP_ERR_CARD_STATUS) return PP_OK;
    return r;
}

// Shows the wrong-PIN text for `triesLeft` and lets it stand.
void ShowWrongPin(uint8_t triesLeft) {
    const char* text = triesLeft >= 2   ? PIN_WRONG_RETRY_TEXT
                       : triesLeft == 1 ? PIN_WRONG_LAST_TEXT
                                        : PIN_WRONG_BLOCKED_TEXT;
    Pad()->display(text);
    PortSleep(kWrongPinShowMs);
}

// The card's final answer, after "  PROCESSANDO" is shown.
int16_t FinalAnswer(int16_t code) {
    Pad()->display(PIN_PROCESSING_TEXT);
    return code;
}

}  // namespace

int16_t OfflinePinVerify(uint8_t selector, int16_t timeout, PP_ABORT_FN abort) {
    bool exhausted = false;
    int16_t r = TryCounterExhausted(&exhausted);
    if (r != PP_OK) return r;
    if (exhausted) return PP_ERR_AUTH_BLOCKED;

    const uint8_t header[4] = {0x00, 0x20, 0x00,
                               static_cast<uint8_t>(selector == PIN_SELECTOR_EMV ? 0x80 : 0x01)};
    for (;;) {
        uint8_t sw[2] = {};
        // The PIN pad asks for the PIN and sends VERIFY; the PIN never reaches the library.
        r = SlotVerifyPin(PP_SLOT_CARD, PIN_PROMPT_TEXT, timeout, header, kPinBlockFormat, abort,
                          sw);
        if (r != PP_OK) return r;
        if (sw[0] == 0x90) return FinalAnswer(PP_OK);
        if (sw[0] == 0x63) {
            const uint8_t triesLeft = sw[1] & 0x0F;
            ShowWrongPin(triesLeft);
            if (triesLeft == 0) return FinalAnswer(PP_ERR_AUTH_BLOCKED);
            continue;
        }
        if (sw[0] == 0x69 && sw[1] == 0x83) return FinalAnswer(PP_ERR_AUTH_BLOCKED);
        if (sw[0] == 0x69 && sw[1] == 0x84) return FinalAnswer(PP_ERR_DATA_INVALIDATED);
        return FinalAnswer(PP_ERR_CARD_CODING);
    }
}

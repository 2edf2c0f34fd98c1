// Offline PIN verification with the try counter and the wrong-PIN dialogue.
#include "emv/offline_pin.h"

#include "emv/card_commands.h"
#include "link/codes.h"
#include "link/display.h"
#include "link/port.h"
#include "link/smart_card.h"

namespace {

enum : int16_t {
    kTryCounterMax = 5,      // GET DATA 9F17 answer bytes taken
    kPinBlockFormat = 2,     // the plaintext PIN block of ISO 9564-1 format 2
    kWrongPinShowMs = 1500,  // the wrong-PIN text stays this long before the next prompt
};

// The PIN pad's VERIFY with the customer card: the pad asks for the PIN, sends VERIFY with the
// header and reports the card's status word in sw. The display is cleared afterwards, as the
// pad leaves its prompt on it. Returns 0 when the card answered, or the failure of the entry in
// the codes the host knows (-3 time-out, -4 cancelled, -12 no answer, ...).
int16_t PadVerifyPin(const uint8_t* header, int16_t timeout, PP_ABORT_FN abort, uint8_t* sw) {
    int16_t r =
        ScVerifyPin(SC_SLOT_CARD, PIN_PROMPT_TEXT, timeout, header, kPinBlockFormat, abort, sw);
    DisplayShow("");
    switch (r) {
        case LNK_OK:
            return PP_OK;
        case LNK_TIMEOUT:
            return PP_ERR_TIMEOUT;
        case LNK_SC_ABORTED:
        case LNK_CANCEL:
            return PP_ERR_CANCELLED;
        case LNK_PARAM:
            return PP_ERR_PARAM;
        case LNK_NOT_OPEN:
            return PP_ERR_NOT_READY;
        case LNK_SC_NO_ANSWER:
            return PP_ERR_COMM;
        case LNK_SC_STATUS2:
            return PP_ERR_READER_2;
        case LNK_SC_STATUS:
        case LNK_SC_BAD_ANSWER:
            return PP_ERR_READER_ANSWER;
        default:
            return PP_ERR_INTERNAL;
    }
}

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
    DisplayShow(text);
    PortSleep(kWrongPinShowMs);
}

// The card's final answer, after "  PROCESSANDO" is shown.
int16_t FinalAnswer(int16_t code) {
    DisplayShow(PIN_PROCESSING_TEXT);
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
        r = PadVerifyPin(header, timeout, abort, sw);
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

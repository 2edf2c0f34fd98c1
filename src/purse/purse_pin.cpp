/*
 * Alternates between PIN entry and the card's verdict until something other than a wrong PIN with
 * tries left comes back. SlotVerifyPin's own result covers the entry, while the card's answer
 * arrives separately in `sw` and is judged by PurseCardStatus.
 */
#include "purse/purse_pin.h"

#include "emv/offline_pin.h"
#include "link/port.h"
#include "purse/purse_card.h"
#include "purse/purse_session.h"
#include "slot/pad.h"
#include "slot/verify_pin.h"

namespace {

constexpr int16_t kRetryShowMs = 1500;
constexpr int16_t kLastTryShowMs = 2500;
constexpr int16_t kBlockedShowMs = 2500;
const uint8_t kVerifyHeader[4] = {PURSE_CLA, 0x20, 0x00, 0x01};

}  // namespace

int16_t PurseCardVerifyPin(int16_t timeout, PP_ABORT_FN abort) {
    const PadOps* pad = Pad();
    for (;;) {
        // Cleared on each pass, so a previous try's status bytes cannot be judged again.
        uint8_t sw[2] = {};
        const int16_t r = SlotVerifyPin(PP_SLOT_CARD, PIN_PROMPT_TEXT, timeout, kVerifyHeader,
                                        g_purseSession.bPinFormat, abort, sw);
        if (r != PP_OK) return r;
        const int16_t code = PurseCardStatus(0, sizeof sw, sw);
        if (code == PP_ERR_PURSE_VERIFY_BLOCKED) {
            pad->display(PIN_WRONG_BLOCKED_TEXT);
            PortSleep(kBlockedShowMs);
            pad->display(PIN_PROCESSING_TEXT);
            return PP_ERR_PIN_BLOCKED;
        }
        if (code != PP_ERR_PURSE_VERIFY_RETRY) {
            pad->display(PIN_PROCESSING_TEXT);
            return code;
        }
        // The low status byte counts the tries left: 63 02 gives the ordinary retry text, 63 01
        // the last-try warning.
        if (sw[1] == 0x01) {
            pad->display(PIN_WRONG_LAST_TEXT);
            PortSleep(kLastTryShowMs);
        } else {
            pad->display(PIN_WRONG_RETRY_TEXT);
            PortSleep(kRetryShowMs);
        }
    }
}

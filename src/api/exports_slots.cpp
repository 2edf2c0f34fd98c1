// The card-slot exports: PP_iSCPower (17), PP_iSCGetCapabilities (18), PP_iSCTransmit (19)
// with the exchange trace, PP_iRemoveCard (20) and PP_iSCVerifyPIN (21), over the card-slot
// service (src/slot/).
//
// Host slot 0 is the customer card, 1 the security module; each slot is attached once on its
// first use (released by PP_iClose and PP_iMagCardWait).
#include "api/export_lock.h"
#include "api/session.h"
#include "slot/remove_card.h"
#include "slot/slots.h"
#include "slot/verify_pin.h"
#include "tornikel.h"

// Returns 0; -31 slot other than 0 and 1; -2 action other than 0, 1, 2; -12 no answer from
// the card reader; -32, -33, -34 reader status; -6 while the session is closed.
int16_t TK_API PP_iSCPower(int16_t slot, int16_t action) {
    const ExportLock lock;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return SlotPower(slot, action);
}

// The output length becomes 0 first, and again on any error. Returns 0; -31 bad slot; -8
// request 769; -2 an unknown request or no output; -12, -34 from the presence request; -6
// while the session is closed.
int16_t TK_API PP_iSCGetCapabilities(int16_t slot, int16_t request, int16_t* length,
                                     uint8_t* data) {
    const ExportLock lock;
    if (length != nullptr) *length = 0;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    if (length == nullptr || data == nullptr) return PP_ERR_PARAM;
    return SlotCapabilities(slot, request, length, data);
}

// The answer length becomes 0 first, and again on any error. The answer buffer must hold 492
// bytes (124 in text mode). Returns 0 and writes the exchange to the trace; -31 bad slot; -7
// a command too long for the form; -2 no command or outputs; -12 no answer; -34 an unusable
// answer or reader status; -6 while the session is closed.
int16_t TK_API PP_iSCTransmit(int16_t slot, int16_t commandLength, const uint8_t* command,
                              int16_t* answerLength, uint8_t* answer) {
    const ExportLock lock;
    if (answerLength != nullptr) *answerLength = 0;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    if (answerLength == nullptr || answer == nullptr || (command == nullptr && commandLength > 0)) {
        return PP_ERR_PARAM;
    }
    return SlotTransmit(slot, commandLength, command, commandLength, answerLength, answer);
}

// Returns -2 for seconds outside 1 to 30; otherwise as SlotRemoveCard; -6 while closed.
int16_t TK_API PP_iRemoveCard(const char* text, int16_t seconds) {
    const ExportLock lock;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return SlotRemoveCard(text, seconds);
}

// Returns 0 when the card answered, with its status word in sw (the caller judges it); -2
// no header or output; -31 bad slot; -3 time-out; -4 cancelled; -34 an answer without a
// status word; other codes of the PIN entry or the card reader; -6 while closed.
int16_t TK_API PP_iSCVerifyPIN(int16_t slot, const char* prompt, int16_t timeout,
                               const uint8_t* header, int16_t format, PP_ABORT_FN abort,
                               uint8_t* sw) {
    const ExportLock lock;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    if (header == nullptr || sw == nullptr) return PP_ERR_PARAM;
    return SlotVerifyPin(slot, prompt, timeout, header, format, abort, sw);
}

// The card-slot exports: PP_iSCPower (17), PP_iSCGetCapabilities (18), PP_iSCTransmit (19)
// with the exchange trace, PP_iRemoveCard (20) and PP_iSCVerifyPIN (21).
//
// Host slot 0 is the customer card, 1 the security module; each export attaches its slot
// once per session (released by PP_iClose and PP_iMagCardWait).
#include <cstring>

#include "api/exchange_trace.h"
#include "api/session.h"
#include "api/slots.h"
#include "api/translate.h"
#include "util/convert.h"
#include "link/display.h"
#include "link/device.h"
#include "link/port.h"
#include "link/smart_card.h"
#include "tornikel.h"
#include "util/wipe.h"

namespace {

const char kRemoveCardText[] = "    RETIRE O\r     CARTAO";
const int16_t kRemoveShowMs = 750;
const int16_t kRemoveBlankMs = 250;

enum {
    kPinTextMax = 12,    // digits typed for a VERIFY built here
    kVerifyLength = 13,  // header, Lc 08, 8-byte PIN block
    kVerifyTraced = 5,   // the header and Lc: the PIN block never reaches the trace
    kCapabilityBuffer = 16,
};

// Attaches the host slot, sends the command and traces the exchange with the first
// traceLength command bytes. Returns 0 or a host code; *answerLength is 0 on any error.
int16_t TransmitTraced(int16_t hostSlot, int16_t n, const uint8_t* command, int16_t traceLength,
                       int16_t* answerLength, uint8_t* answer) {
    *answerLength = 0;
    const uint8_t s = SlotFromHost(hostSlot);
    int16_t r = SlotAttach(s);
    if (r != PP_OK) return r;
    r = TranslateCode(ScTransmit(s, n, command, answerLength, answer));
    if (r != PP_OK) {
        *answerLength = 0;
        return r;
    }
    ExchangeTrace(hostSlot, s, command, traceLength, answer, *answerLength);
    return PP_OK;
}

// Asks whether a card is in the customer card slot. Returns 0 or the export's code.
int16_t CardPresent(bool* present) {
    uint8_t data[kCapabilityBuffer] = {};
    int16_t length = 0;
    int16_t r = PP_iSCGetCapabilities(PP_SLOT_CARD, PP_CAP_CARD_PRESENT, &length, data);
    *present = r == PP_OK && length == 1 && data[0] != 0;
    return r;
}

// Builds VERIFY from a PIN typed at the PIN pad (for PIN pads that cannot verify it
// themselves): header, 08, then the PIN block. Formats 14 and 15: the digits packed with F
// padding over 8 bytes; others: a control byte (format, number of digits) and the digits in 7
// bytes with F padding (the plaintext PIN block of ISO 9564-1 format 2 for format 2).
void BuildVerify(const uint8_t* header, int16_t format, const char* pin, uint8_t* command) {
    std::memcpy(command, header, 4);
    command[4] = 0x08;
    const uint8_t kind = static_cast<uint8_t>(format & 0x0F);
    if (kind >= 14) {
        DigitsToBcd(&command[5], pin, 8, -1, 0x0F);
        return;
    }
    const size_t digits = strnlen(pin, kPinTextMax);
    command[5] = static_cast<uint8_t>((kind << 4) | (digits & 0x0F));
    DigitsToBcd(&command[6], pin, 7, -1, 0x0F);
}

// PIN material went through these buffers: the typed text, the command and its frame.
void WipeVerify(char* pin, uint8_t* command) {
    WipeSecret(pin, kPinTextMax + 1);
    WipeSecret(command, kVerifyLength);
    ScWipeBuffers();
}

int16_t VerifyTypedPin(int16_t slot, const char* prompt, int16_t timeout, const uint8_t* header,
                       int16_t format, PP_ABORT_FN abort, uint8_t* sw) {
    char pin[kPinTextMax + 1] = {};
    uint8_t command[kVerifyLength] = {};
    int16_t r = PP_iGetString(prompt, kPinTextMax, timeout, 1, abort, pin);
    if (r != PP_OK) {
        WipeVerify(pin, command);
        return r;
    }
    BuildVerify(header, format, pin, command);
    uint8_t answer[PP_SC_ANSWER_SIZE];
    int16_t length = 0;
    r = TransmitTraced(slot, kVerifyLength, command, kVerifyTraced, &length, answer);
    WipeVerify(pin, command);
    if (r != PP_OK) return r;
    if (length < 2) return PP_ERR_READER_ANSWER;
    sw[0] = answer[length - 2];
    sw[1] = answer[length - 1];
    return PP_OK;
}

}  // namespace

// Returns 0; -31 slot other than 0 and 1; -2 action other than 0, 1, 2; -12 no answer from
// the card reader; -32, -33, -34 reader status; -6 while the session is closed.
int16_t TK_API PP_iSCPower(int16_t slot, int16_t action) {
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    const uint8_t s = SlotFromHost(slot);
    int16_t r = SlotAttach(s);
    if (r != PP_OK) return r;
    return TranslateCode(ScPower(s, action));
}

// The output length becomes 0 first, and again on any error. Returns 0; -31 bad slot; -8
// request 769; -2 an unknown request or no output; -12, -34 from the presence request; -6
// while the session is closed.
int16_t TK_API PP_iSCGetCapabilities(int16_t slot, int16_t request, int16_t* length,
                                     uint8_t* data) {
    if (length != nullptr) *length = 0;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    if (length == nullptr || data == nullptr) return PP_ERR_PARAM;
    const uint8_t s = SlotFromHost(slot);
    int16_t r = SlotAttach(s);
    if (r != PP_OK) return r;
    r = TranslateCode(ScCapabilities(s, request, length, data));
    if (r != PP_OK) *length = 0;
    return r;
}

// The answer length becomes 0 first, and again on any error. The answer buffer must hold 492
// bytes (124 in text mode). Returns 0 and writes the exchange to the trace; -31 bad slot; -7
// a command too long for the form; -2 no command or outputs; -12 no answer; -34 an unusable
// answer or reader status; -6 while the session is closed.
int16_t TK_API PP_iSCTransmit(int16_t slot, int16_t commandLength, const uint8_t* command,
                              int16_t* answerLength, uint8_t* answer) {
    if (answerLength != nullptr) *answerLength = 0;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    if (answerLength == nullptr || answer == nullptr || (command == nullptr && commandLength > 0)) {
        return PP_ERR_PARAM;
    }
    return TransmitTraced(slot, commandLength, command, commandLength, answerLength, answer);
}

// Returns -2 for seconds outside 1 to 30. Without a card: shows the text (when one is given)
// for the seconds, then clears the display. With a card: powers it off and alternates the
// text and "RETIRE O CARTAO" until the card is out, then clears the display. The result is
// that of the last display, or the first failing presence request.
int16_t TK_API PP_iRemoveCard(const char* text, int16_t seconds) {
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    if (seconds < 1 || seconds > 30) return PP_ERR_PARAM;
    bool present = false;
    int16_t r = CardPresent(&present);
    if (r != PP_OK) return r;
    const bool hasText = text != nullptr && text[0] != '\0';
    if (!present) {
        if (hasText) {
            r = PP_iDisplay(text);
            if (r != PP_OK) return r;
            PortSleep(static_cast<int16_t>(seconds * 1000));
        }
        return PP_iDisplay("");
    }

    r = PP_iSCPower(PP_SLOT_CARD, PP_POWER_OFF);
    if (r != PP_OK) return r;
    // The seconds do not limit this wait: it lasts until the card is taken.
    for (;;) {
        PP_iDisplay(hasText ? text : "");
        PortSleep(hasText ? kRemoveShowMs : kRemoveBlankMs);
        r = CardPresent(&present);
        if (r != PP_OK) return r;
        if (!present) break;
        PP_iDisplay(kRemoveCardText);
        PortSleep(kRemoveShowMs);
        r = CardPresent(&present);
        if (r != PP_OK) return r;
        if (!present) break;
    }
    return PP_iDisplay("");
}

// Returns 0 when the card answered, with its status word in sw (the caller judges it); -2
// no header or output; -31 bad slot; -3 time-out; -4 cancelled; -34 an answer without a
// status word; other codes of the PIN entry or the card reader; -6 while closed.
// Second-generation PIN pads ask for the PIN and send VERIFY themselves; otherwise the PIN
// is typed here (PP_iGetString) and VERIFY built and sent through the slot, traced without
// its PIN block, and the buffers that held the PIN are wiped.
int16_t TK_API PP_iSCVerifyPIN(int16_t slot, const char* prompt, int16_t timeout,
                               const uint8_t* header, int16_t format, PP_ABORT_FN abort,
                               uint8_t* sw) {
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    if (header == nullptr || sw == nullptr) return PP_ERR_PARAM;
    if (DevicePinPadV2() == 0)
        return VerifyTypedPin(slot, prompt, timeout, header, format, abort, sw);

    const uint8_t s = SlotFromHost(slot);
    int16_t r = SlotAttach(s);
    if (r != PP_OK) return r;
    r = ScVerifyPin(s, prompt, timeout, header, format, abort, sw);
    DisplayShow("");
    return TranslateCode(r);
}

/*
 * Carries power, capability and transmit requests from host slot numbers to the link layer. Each
 * request maps the number with SlotFromHost, attaches the slot if needed and only then makes its
 * link call. The configuration text is the one state kept here, and a change to it affects later
 * attaches only.
 */
#include "slot/slots.h"

#include "link/smart_card.h"
#include "slot/exchange_trace.h"
#include "slot/translate.h"
#include "tornikel.h"

namespace {

enum {
    kDeviceConfigMax = 8,  // "PinPad"/"Config" is read with at most 8 characters
    kCapabilityBuffer = 16,
};

char s_deviceConfig[kDeviceConfigMax + 1] = "1CHIP";

// Slot 1 is bit 0 and slot 2 is bit 1 of the attached set; s must not be 0, which would make the
// shift count negative.
uint8_t SlotBit(uint8_t s) {
    return static_cast<uint8_t>(1u << (s - 1));
}

}  // namespace

void SlotsSetDeviceConfig(const char* config) {
    int i = 0;
    if (config != nullptr) {
        for (; i < kDeviceConfigMax && config[i] != '\0'; ++i) s_deviceConfig[i] = config[i];
    }
    // i is at most 8 here, so the terminator fits the nine-byte array and longer texts are cut.
    s_deviceConfig[i] = '\0';
}

const char* SlotsDeviceConfig() {
    return s_deviceConfig;
}

uint8_t SlotFromHost(int16_t hostSlot) {
    // Host slot 256 gives 1, just as 0 does, while 255 and -1 wrap round to 0, which SlotAttach
    // refuses.
    return static_cast<uint8_t>((static_cast<uint16_t>(hostSlot) & 0xFF) + 1);
}

int16_t SlotAttach(uint8_t s) {
    // Tested before SlotBit, so the shift sees only 1 or 2.
    if (s != SC_SLOT_CARD && s != SC_SLOT_SAM) return PP_ERR_SLOT;
    if ((ScAttached() & SlotBit(s)) != 0) return PP_OK;
    return TranslateCode(ScAttach(s, s_deviceConfig));
}

void SlotsDetachAll() {
    const uint8_t attached = ScAttached();
    if ((attached & SlotBit(SC_SLOT_CARD)) != 0) ScDetach(SC_SLOT_CARD);
    if ((attached & SlotBit(SC_SLOT_SAM)) != 0) ScDetach(SC_SLOT_SAM);
}

int16_t SlotPower(int16_t hostSlot, int16_t action) {
    const uint8_t s = SlotFromHost(hostSlot);
    int16_t r = SlotAttach(s);
    if (r != PP_OK) return r;
    // A customer card powered on is a new card: the trace forgets the cardholder data it masks.
    if (s == SC_SLOT_CARD && action != PP_POWER_OFF) ExchangeForgetCardholderData();
    // The remembered data is gone by now even if this power-on fails.
    return TranslateCode(ScPower(s, action));
}

int16_t SlotCapabilities(int16_t hostSlot, int16_t request, int16_t* length, uint8_t* data) {
    *length = 0;
    const uint8_t s = SlotFromHost(hostSlot);
    int16_t r = SlotAttach(s);
    if (r != PP_OK) return r;
    r = TranslateCode(ScCapabilities(s, request, length, data));
    if (r != PP_OK) *length = 0;
    return r;
}

int16_t SlotTransmit(int16_t hostSlot, int16_t n, const uint8_t* command, int16_t traceLength,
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
    // Only successful exchanges get here. ExchangeTrace masks its own copies, so the caller's
    // answer stays as the card sent it.
    ExchangeTrace(hostSlot, s, command, traceLength, answer, *answerLength);
    return PP_OK;
}

int16_t SlotCardPresent(bool* present) {
    uint8_t data[kCapabilityBuffer] = {};
    int16_t length = 0;
    // An answer of any length but 1 reads as no card while r is still PP_OK, so callers test the
    // result before *present.
    int16_t r = SlotCapabilities(PP_SLOT_CARD, PP_CAP_CARD_PRESENT, &length, data);
    *present = r == PP_OK && length == 1 && data[0] != 0;
    return r;
}

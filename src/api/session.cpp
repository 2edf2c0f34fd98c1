// Host session state: open flag, second-generation PIN pad flag, attached slots and the
// device configuration text. Process-wide, one session per loaded library.
#include "api/session.h"

namespace {

enum { kDeviceConfigMax = 8 };  // "PinPad"/"Config" is read with at most 8 characters

bool s_open = false;
uint8_t s_pinPadV2 = 0;
uint8_t s_attachedSlots = 0;
char s_deviceConfig[kDeviceConfigMax + 1] = "1CHIP";

}  // namespace

bool SessionIsOpen() {
    return s_open;
}
void SessionSetOpen(bool open) {
    s_open = open;
}

uint8_t SessionPinPadV2() {
    return s_pinPadV2;
}
void SessionSetPinPadV2(uint8_t v2) {
    s_pinPadV2 = v2 != 0 ? 1 : 0;
}

// Returns 1 when the text has at least 9 characters, 'v' or 'V' at position 7 and at
// position 8 a character of '2' or above compared as a signed char (0x80-0xFF are below).
uint8_t PinPadV2FromIdentification(const char* identification) {
    if (identification == nullptr) return 0;
    for (int i = 0; i < 9; ++i) {
        if (identification[i] == '\0') return 0;
    }
    const char letter = identification[7];
    const signed char generation = static_cast<signed char>(identification[8]);
    return (letter == 'v' || letter == 'V') && generation >= '2' ? 1 : 0;
}

uint8_t SessionAttachedSlots() {
    return s_attachedSlots;
}
void SessionSetAttachedSlots(uint8_t slots) {
    s_attachedSlots = slots;
}

const char* SessionDeviceConfig() {
    return s_deviceConfig;
}

// Keeps at most 8 characters; null gives the empty text.
void SessionSetDeviceConfig(const char* config) {
    int i = 0;
    if (config != nullptr) {
        for (; i < kDeviceConfigMax && config[i] != '\0'; ++i) s_deviceConfig[i] = config[i];
    }
    s_deviceConfig[i] = '\0';
}

// Host session state: open flag, second-generation PIN pad flag, attached slots and the
// device configuration text. Process-wide, one session per loaded library.
#include "api/session.h"

namespace {

enum { kDeviceConfigMax = 8 };  // "PinPad"/"Config" is read with at most 8 characters

bool s_open = false;
uint8_t s_attachedSlots = 0;
char s_deviceConfig[kDeviceConfigMax + 1] = "1CHIP";

}  // namespace

bool SessionIsOpen() {
    return s_open;
}
void SessionSetOpen(bool open) {
    s_open = open;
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

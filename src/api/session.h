// Host session state shared by the exports.
#pragma once

#include <cstdint>

// True between a successful PP_iOpen and PP_iClose.
bool SessionIsOpen();
void SessionSetOpen(bool open);

// 1 when the PIN pad identified itself as a second-generation pad (set at PP_iOpen).
uint8_t SessionPinPadV2();
void SessionSetPinPadV2(uint8_t v2);

// Derives bPinPadV2 from an identification text: 'v' or 'V' at position 7 and a character of
// at least '2' (as a signed char) at position 8.
uint8_t PinPadV2FromIdentification(const char* identification);

// Attached slot set: bit 0x01 customer card, 0x02 security module.
uint8_t SessionAttachedSlots();
void SessionSetAttachedSlots(uint8_t slots);

// The device configuration text read at PP_iOpen ("PinPad"/"Config", default "1CHIP").
const char* SessionDeviceConfig();
void SessionSetDeviceConfig(const char* config);

// Host session state shared by the exports.
#pragma once

#include <cstdint>

// True between a successful PP_iOpen and PP_iClose.
bool SessionIsOpen();
void SessionSetOpen(bool open);

// Attached slot set: bit 0x01 customer card, 0x02 security module.
uint8_t SessionAttachedSlots();
void SessionSetAttachedSlots(uint8_t slots);

// The device configuration text read at PP_iOpen ("PinPad"/"Config", default "1CHIP").
const char* SessionDeviceConfig();
void SessionSetDeviceConfig(const char* config);

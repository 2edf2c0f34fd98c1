// The serial line that frames travel on: the port handle and the mode bits of the device that
// owns it. The device session keeps one per device record and hands the current one to the
// frame layer (LinkUseLine); the frame layer itself knows no device.
#pragma once

#include <cstdint>

#include "link/port.h"

// Mode bits of a device and its line.
enum : uint16_t {
    DEV_MODE_FIXED_SPEED = 0x0001,  // no speed change, no identification; master key
                                    // selection without 'C' and without its answer
    DEV_MODE_DISPLAY_NO_ACK = 0x0002,
    DEV_MODE_KEY_BUFFER = 0x0004,
    DEV_MODE_NO_PAUSE = 0x0008,  // no 15 ms inter-frame pause
    DEV_MODE_8N1 = 0x0010,       // 8 data bits, no parity; else 7 data bits, even parity
    DEV_MODE_BINARY = 0x1000,    // binary card-data mode: no bit-7 clearing
};

struct LinkLine {
    PortHandle hPort;  // 0 when closed
    uint16_t wMode;    // DEV_MODE_*
};

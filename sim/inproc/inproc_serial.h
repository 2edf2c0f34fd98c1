// In-process serial back end: the library's serial operations wired straight to a simulated
// PIN pad under the virtual clock (core/virtual_clock.h).
//
// open() tells the pad the speed and format, write() hands it the bytes at the current
// virtual time, readByte() runs the pad until a byte is due, moving the virtual clock forward
// up to the time-out. Nothing here sleeps or reads a real clock.
#pragma once

#include <cstdint>

#include "core/pinpad_device.h"
#include "platform/platform.h"

namespace sim {

// The serial operations table (install with PlatSetSerial(SimSerialOps())).
const PlatSerialOps* SimSerialOps();

// The pad the operations talk to; null (the default) makes every open fail with -80.
void SimSerialAttach(PinPadDevice* device);
PinPadDevice* SimSerialDevice();

// Only this port number opens (0, the default: any port).
void SimSerialSetPort(int16_t port);

// Faults of the line itself, on top of the pad's own (PinPadDevice::faults()): noise bytes
// that the host reads before the pad's next byte, and a peer that has vanished (a cable pulled:
// what the host writes is lost, nothing arrives).
struct SimLineFaults {
    int extraBytes = 0;  // noise bytes still to deliver, one per read
    uint8_t extraByte = 'x';
    bool vanished = false;
};
SimLineFaults& SimSerialFaults();

// The pad's clock: virtual milliseconds since the virtual clock was installed.
uint64_t SimNowMs();

// Traffic since the attach: bytes the host wrote and read, opens and closes of the line.
struct SimSerialStats {
    uint64_t bytesWritten = 0;
    uint64_t bytesRead = 0;
    int opens = 0;
    int closes = 0;
    uint32_t lastSpeed = 0;
};
const SimSerialStats& SimSerialGetStats();

}  // namespace sim

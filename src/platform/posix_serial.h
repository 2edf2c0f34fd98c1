// Line settings of the POSIX serial back end, apart from the device for testing.
#pragma once

#include <termios.h>

#include "platform/platform.h"

// Turns `tio` (as read from the device) into a raw line at the given speed, data bits,
// parity and stop bits: no flow control, CLOCAL and CREAD on, reads returning at once.
// Parity is generated but not checked (the frame's LRC catches damaged bytes).
// Returns 0, or -8 for a speed other than 1200 to 115200 bit/s or a format out of range.
int16_t PosixLineTermios(const PlatLineSettings* settings, termios* tio);

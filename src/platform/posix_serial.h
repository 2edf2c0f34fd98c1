// Line settings of the POSIX serial back end, apart from the device for testing.
#pragma once

#include <termios.h>

#include "platform/platform.h"

// Turns `tio` (as read from the device) into a raw line at the given speed, data bits,
// parity and stop bits: no flow control, CLOCAL and CREAD on, reads returning at once.
// With checkParity (a real port) and a parity, parity is checked and a damaged byte marked in
// the input (INPCK, PARMRK), which the read gives as 0xFF; otherwise parity is generated but
// not checked (a pseudo-terminal carries none).
// Returns 0, or -8 for a speed other than 1200 to 115200 bit/s or a format out of range.
int16_t PosixLineTermios(const PlatLineSettings* settings, termios* tio, bool checkParity = false);

// Test support: the handle of an open line as if the line were a real port with parity (its
// input read as parity-marked).
PlatHandle PosixMarkParityForTests(PlatHandle handle);

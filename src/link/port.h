// Serial line to the PIN pad: the byte pipe under the frame protocol.
//
// Two back ends, chosen at every PortOpen: the serial driver library last named with
// PortSetDriverLibrary when that name is not empty, otherwise the native serial port of the
// platform layer (PlatSerial()). After an open, the back end is the driver library while one
// is loaded, else the native port.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// Port handle kept in the device record: the native line's handle, or the port number
// multiplied by 10 for the driver library back end (the library addresses its own line).
typedef PlatHandle PortHandle;

// Character format word of PortOpen.
//   bits 0-3 data bits: 0 = 8, 1 = 7, 2 = 6, 3 = 5
//   bits 4-7 stop bits: 0 = 1, 1 = 2
//   bits 8-15 parity:   0 none, 1 even, 2 odd
enum : uint16_t {
    PORT_FORMAT_8N1 = 0x0000,
    PORT_FORMAT_7E1 = 0x0101,
};

// Size of a mode text buffer ("115200,e,7,1" and longer speeds fit).
enum { PORT_MODE_TEXT_SIZE = 24 };

// Validates the format word and fills the line settings and the Windows mode text
// ("19200,e,7,1" for 19200 bit/s and format 0x0101). `modeText` must hold
// PORT_MODE_TEXT_SIZE bytes; settings->pszMode points to it.
// Returns 0, or -8 for a parity, data-bit or stop-bit code out of range.
int16_t PortLineSettings(uint32_t speed, uint16_t format, char* modeText,
                         PlatLineSettings* settings);

enum { PORT_DRIVER_NAME_SIZE = 260 };

// Names the serial driver library of the next opens (copied, cut to 259 characters); null or
// empty: the native port. The host session hands it the "General"/"HwLib" setting.
void PortSetDriverLibrary(const char* name);
// The configured driver library cannot be named (its name is too long): the next opens fail
// with -6, as for a library that does not load, until PortSetDriverLibrary is called again.
void PortRefuseDriverLibrary();

// Opens the line. *handle is set to 0 first.
// Returns 0; driver library: -6 when it does not load, -3 when it lacks iSerialOpen, or the
// non-zero result of iSerialOpen (the library is unloaded in these cases); native port: -8 for
// a port number below 1 or a bad format word, -80 when the port cannot be opened, -8 when the
// line settings are refused.
int16_t PortOpen(int16_t port, uint32_t speed, uint16_t format, PortHandle* handle);

// Closes the line. Driver library: the result of iSerialClose (-3 when missing); the library
// is unloaded in any case. Native port: 0, or -2.
int16_t PortClose(PortHandle handle);

// Writes the whole block. Returns 0; -84 (native) or the driver's result; -3 when the driver
// lacks iSerialTxBlk; -8 for a negative length.
int16_t PortWrite(PortHandle handle, const uint8_t* bytes, int16_t length);

// Reads one byte, waiting at most timeoutMs.
// Returns 0 when a byte was read, -81 on time-out, -80 when the line was lost, -83 (driver:
// a damaged byte), -3 when the driver lacks iSerialRxBlk, or another driver result.
int16_t PortReadByte(PortHandle handle, uint32_t timeoutMs, uint8_t* out);

// Discards pending input and output. Returns 0, -2 (native), or the driver's result (-3 when
// the driver lacks iSerialClear).
int16_t PortPurge(PortHandle handle);

// Millisecond sleep used throughout the link; a negative count sleeps 0 ms.
void PortSleep(int16_t ms);

// True while a serial driver library is loaded (between a driver PortOpen and its PortClose).
bool PortDriverLoaded();

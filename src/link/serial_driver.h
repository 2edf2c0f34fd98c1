// Interface of the outside serial driver library named by "General"/"HwLib".
// The library is loaded by name at every line open and addresses its own line; it is
// not told the port number. All functions return a signed 16-bit result, 0 for success.
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define TK_DRIVER_CALL __stdcall
#else
#define TK_DRIVER_CALL
#endif

// iSerialOpen(speed in bit/s, character format word): 0 when the line is open.
typedef int16_t(TK_DRIVER_CALL* PFN_iSerialOpen)(uint32_t speed, uint32_t format);
// iSerialClose(): the caller unloads the library afterwards in any case.
typedef int16_t(TK_DRIVER_CALL* PFN_iSerialClose)(void);
// iSerialTxBlk(bytes, length): 0 when all bytes were sent.
typedef int16_t(TK_DRIVER_CALL* PFN_iSerialTxBlk)(const uint8_t* bytes, uint32_t length);
// iSerialRxBlk(time-out in ms, count (always 1), buffer, scratch): 0 when one byte was
// stored; -81 no byte within the time-out; -83 a damaged byte. The scratch variable may be
// written by the driver and is not read by the caller.
typedef int16_t(TK_DRIVER_CALL* PFN_iSerialRxBlk)(uint32_t timeoutMs, uint32_t count,
                                                  uint8_t* buffer, uint32_t* scratch);
// iSerialClear(): discards pending data.
typedef int16_t(TK_DRIVER_CALL* PFN_iSerialClear)(void);

// Trace log: readable record of what the library does, appended to the file named by
// "Debug"/"FileName". Every operation opens, writes and closes the file; nothing fails.
#pragma once

#include <cstdint>

// Reads the trace file name from the current configuration file (at PP_iOpen, before the
// configuration file is located).
void TraceReadSetting();
// Sets the trace file name directly (empty or null switches tracing off).
void TraceSetFileName(const char* fileName);
const char* TraceFileName();

// "\n\n%s"
void TraceLine(const char* text);
// " (%ld)"
void TraceNumber(long value);
// "\n%s >>" then " %02X" per byte
void TraceHex(const char* label, const uint8_t* bytes, int count);

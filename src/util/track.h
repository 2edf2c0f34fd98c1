// Magnetic track parsers (ISO/IEC 7813 tracks 1 and 2) and the sentinel stripper.
// A null pointer where data is expected makes an operation do nothing (and give 0 or false).
#pragma once

#include <cstdint>

// Track 2: PAN digits, '=', YYMM, service code. pan (at most panSize - 1 digits) and
// serviceCode (4 characters) may be null. Returns true, or false for a non-digit, a PAN too
// long for its buffer or a text that ends early; on false the given outputs are empty texts.
bool ParseTrack2(const char* track, char* pan, int16_t panSize, char* serviceCode);

// Track 1: optional format code, PAN, '^' or '>', name, '^' or '>', YYMM and service code.
// pan and name keep at most size - 1 characters; expiry holds 5 characters, serviceCode 4; every
// output may be null. Returns true, or false when a separator or one of the seven digits is
// missing; on false the given outputs are empty texts.
bool ParseTrack1(const char* track, char* pan, int16_t panSize, char* name, int16_t nameSize,
                 char* expiry, char* serviceCode);

// In place: drops a leading '%', ends the text at the first '?', keeps at most 99 characters.
void StripSentinels(char* text);

// Date arithmetic and comparison, and the packed date and time of the purse records.
// A null pointer where data is expected makes an operation do nothing (and give 0 or false).
#pragma once

#include <cstdint>

// Seconds since 1 January 1970 of a date text in a pattern of Y, M, D, h, m, s letters (any
// other pattern character requires a digit only). Returns the seconds; 0xFFFFFFFF for a
// non-digit or a field out of range (and for a date beyond 0xFFFFFFFF seconds); 0 for a
// two-digit year 50 to 69, a four-digit year before 1970 or any other count of Y letters.
// With `end`, a missing day is the last of the month (February: 28).
uint32_t DateToSeconds(const char* text, const char* pattern, bool end);

// True when the end of B plus the grace days (unsigned 32-bit arithmetic) lies before the start
// of A.
bool DateIsBefore(const char* textA, const char* patternA, const char* textB, const char* patternB,
                  uint16_t graceDays);

// Packs "YYYYMMDDhhmm": day x 2^23 + month x 2^19 + two-digit year x 2^12 + hour x 2^7 + minute,
// each field read with DecToNum (2 characters); the century is not used. A text shorter than
// 12 characters is read as if zero bytes followed it.
uint32_t PackDateTime(const char* text);

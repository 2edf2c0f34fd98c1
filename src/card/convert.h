// Conversions between numbers, BCD, hexadecimal text and nibbles; date arithmetic; the
// magnetic track parsers and the amount formatter. No state, no trace, no display.
#pragma once

#include <cstdint>

// Number and digit conversions ----------------------------------------------------------------
uint32_t DecToNum(const char* text, int16_t n);
bool DecToNumChecked(const char* text, int16_t n, uint32_t* value);
void NumToDigits(uint32_t value, uint16_t base, int16_t n, char* out);
bool HexToWord(const char* text, int16_t n, uint16_t* value);
void HexToBytes(uint8_t* out, const char* text, int16_t n);
void BytesToHex(char* out, const uint8_t* data, int16_t n);
void NumToBcd(uint8_t* out, uint32_t value, int16_t n);
uint32_t BcdToNum(const uint8_t* data, int16_t n);
uint16_t BcdByteToNum(uint8_t b);
void DigitsToBcd(uint8_t* out, const char* text, int16_t bytes, int16_t digits, uint8_t pad);

enum : uint16_t {
    NIB_SPACE_FOR_HIGH = 1,  // write a space for any character above '9', then report false
    NIB_SKIP_F = 2,              // leave out '?' (nibble F)
    NIB_NO_NUL = 4,              // no terminating zero
    NIB_START_LOW = 8,           // begin with the low nibble of the first byte
};
bool NibblesToText(char* out, const uint8_t* data, int16_t count, uint16_t flags);

bool IsPrintable(const uint8_t* data, int16_t n);
bool AnyCommonBit(const uint8_t* a, const uint8_t* b, int16_t n);
void StripSentinels(char* text);
uint32_t PackDateTime(const char* text);

// Dates ----------------------------------------------------------------------------------------
uint32_t DateToSeconds(const char* text, const char* pattern, bool end);
bool DateIsBefore(const char* textA, const char* patternA, const char* textB,
                  const char* patternB, uint16_t graceDays);

// Magnetic tracks -------------------------------------------------------------------------------
bool ParseTrack2(const char* track, char* pan, int16_t panSize, char* serviceCode);
bool ParseTrack1(const char* track, char* pan, int16_t panSize, char* name, int16_t nameSize,
                 char* expiry, char* serviceCode);

// Amounts ---------------------------------------------------------------------------------------
// operatorRecord: the 15-character operator record ('O').
void FormatAmount(const char* operatorRecord, bool symbol, uint32_t amount, int16_t size,
                  char* out);

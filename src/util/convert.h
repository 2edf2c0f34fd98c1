// Conversions between numbers, BCD, hexadecimal text and nibbles. No state, no trace, no
// display. A null pointer where data is expected makes an operation do nothing (and give 0 or
// false). Dates, magnetic tracks and amounts have headers of their own beside this one.
#pragma once

#include <cstdint>

// Number and digit conversions ----------------------------------------------------------------

// Reads a decimal number. n > 0: exactly n characters (the caller supplies them), each one
// multiplies the value by 10 and a digit adds its value; n < 0: up to the terminating zero;
// n = 0: 0. Arithmetic is modulo 2^32.
uint32_t DecToNum(const char* text, int16_t n);

// As DecToNum, but spaces are skipped while the value read so far is 0. Returns true, or false
// for any other non-digit (the terminating zero too when n > 0). `value` is written only when
// the result is true and may be null.
bool DecToNumChecked(const char* text, int16_t n, uint32_t* value);

// Writes n characters of the value in the base, right-aligned with leading zeros, digits above 9
// as 'A', 'B', ...; no terminating zero; digits that do not fit are dropped. A base below 2
// writes nothing.
void NumToDigits(uint32_t value, uint16_t base, int16_t n, char* out);

// Reads n hexadecimal digits ('0'-'9', 'A'-'F' only). Returns true, or false for anything else
// (n < 0 included). More than four digits keep the low 16 bits. `value` is written only when the
// result is true and may be null.
bool HexToWord(const char* text, int16_t n, uint16_t* value);

// Writes n bytes from 2n hexadecimal characters, high nibble first. Characters are not checked:
// 'a'-'f' count as 'A'-'F', any other non-hexadecimal character gives the nibble 0, and the
// terminating zero ends the reading (every later nibble is 0).
void HexToBytes(uint8_t* out, const char* text, int16_t n);

// Writes 2n upper-case hexadecimal characters; no terminating zero.
void BytesToHex(char* out, const uint8_t* data, int16_t n);

// For n from 1 to 6: writes the value as 2n decimal digits packed into n BCD bytes (higher
// digits are dropped). Other n: writes nothing.
void NumToBcd(uint8_t* out, uint32_t value, int16_t n);

// Each byte gives high nibble x 10 + low nibble; value = value x 100 + that. Nibbles are not
// checked. n <= 0: 0.
uint32_t BcdToNum(const uint8_t* data, int16_t n);

// High nibble x 10 + low nibble (not checked).
uint16_t BcdByteToNum(uint8_t b);

// Fills exactly `bytes` output bytes, two nibbles each, high nibble first. Each nibble is the low
// four bits of the next text character while digits remain (digits > 0: that many characters,
// whatever they are, the caller supplies them; digits < 0: up to the terminating zero),
// otherwise the low four bits of `pad`.
void DigitsToBcd(uint8_t* out, const char* text, int16_t bytes, int16_t digits, uint8_t pad);

enum : uint16_t {
    NIB_SPACE_FOR_HIGH = 1,  // write a space for any character above '9', then report false
    NIB_SKIP_F = 2,          // leave out '?' (nibble F)
    NIB_NO_NUL = 4,          // no terminating zero
    NIB_START_LOW = 8,       // begin with the low nibble of the first byte
};

// Writes `count` nibbles as characters '0' + nibble (10 to 15 become ':' ';' '<' '=' '>' '?'),
// high nibble of each byte first, as the NIB_ flags ask. With NIB_SKIP_F and NIB_SPACE_FOR_HIGH
// together, F nibbles are left out. The output holds count + 1 characters. Returns true, or
// false when NIB_SPACE_FOR_HIGH replaced a character by a space.
bool NibblesToText(char* out, const uint8_t* data, int16_t count, uint16_t flags);

// True when all n bytes (n < 0: up to the terminating zero) lie in 0x20 to 0x7F.
bool IsPrintable(const uint8_t* data, int16_t n);

// True when a[i] AND b[i] is non-zero for some i below n.
bool AnyCommonBit(const uint8_t* a, const uint8_t* b, int16_t n);

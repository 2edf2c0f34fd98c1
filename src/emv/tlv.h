// BER-TLV search over a byte string, as EMV cards and the security module code their answers.
//
// Tags are one byte, or two when the first byte's low five bits are all set; a tag is handled
// as a 16-bit number (5A, 9F02). Lengths: one byte below 0x80, otherwise 0x80 + the number of
// big-endian length bytes that follow (0x80 alone means 0). Templates are not entered: their
// value is skipped like any other. A 00 byte where a tag is expected ends the data.
// See EMV 4.4 Book 3, Annex B.
#pragma once

#include <cstdint>

// Finds occurrence `occurrence` (0 = the first) of `tag` in data[0..dataLength).
// Returns true with *valueLength and *value set when found. Otherwise false, with
// *valueLength 0 when the data ended without a match, or -1 when the coding is broken (a tag
// or length cut off, or a value longer than what remains). Either output may be null; *value
// is written only when found.
bool TlvFind(uint16_t tag, int16_t occurrence, int16_t dataLength, const uint8_t* data,
             int16_t* valueLength, const uint8_t** value);

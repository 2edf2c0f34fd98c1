// Data Object List builder: turns a DOL (PDOL, CDOL1, TDOL) into the concatenated values of
// its entries, taken from the EMV data store. See EMV 4.4 Book 3, 5.4.
#pragma once

#include <cstdint>

// True for the tags of EMV format n, whose values are right-aligned when a DOL entry's length
// differs from the stored length.
bool DolIsNumericTag(uint16_t tag);

// Builds the values of dol[0..dolLength) into output (at most `maximum` bytes).
// Each entry is a one- or two-byte tag and a length (one byte below 0x80, or 81 and one byte);
// a length of 0 adds nothing. Per entry of length L: a tag absent from the store gives L bytes
// 00; a longer stored value gives its last L bytes for numeric tags, its first L otherwise; a
// shorter one is padded in front for numeric tags, after it otherwise (FF for 5A and 9F20, 00
// for the rest).
// *outputLength counts the bytes written so far, also on failure.
// Returns 0; -48 for a broken DOL (cut-off tag or length, other length forms); -7 when an
// entry exceeds what remains of the maximum.
int16_t DolBuild(const uint8_t* dol, int16_t dolLength, int16_t maximum, uint8_t* output,
                 int16_t* outputLength);

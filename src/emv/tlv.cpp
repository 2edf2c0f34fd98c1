// BER-TLV search.
#include "emv/tlv.h"

// Walks the objects front to back with a single index, checking each tag, length and value against
// the end before comparing the tag. The length output starts at -1, so every early return reports
// broken coding, and only a regular end turns it into 0. The walk stops at the wanted match, so
// damage behind it goes unnoticed.
bool TlvFind(uint16_t tag, int16_t occurrence, int16_t dataLength, const uint8_t* data,
             int16_t* valueLength, const uint8_t** value) {
    int16_t dummy = 0;
    int16_t* lengthOut = valueLength != nullptr ? valueLength : &dummy;
    *lengthOut = -1;
    if (dataLength < 0 || (data == nullptr && dataLength > 0)) return false;

    // A wider counter: a negative occurrence never matches and must not wrap.
    int32_t remainingMatches = occurrence;
    int32_t pos = 0;
    const int32_t end = dataLength;
    for (;;) {
        // The bounds test comes first, so null data with length 0 is never dereferenced.
        if (pos >= end || data[pos] == 0x00) {
            *lengthOut = 0;
            return false;
        }
        uint16_t found = data[pos++];
        if ((found & 0x1F) == 0x1F) {
            if (pos >= end) return false;
            found = static_cast<uint16_t>(found << 8 | data[pos++]);
        }
        if (pos >= end) return false;
        uint32_t length = data[pos++];
        // For example, 82 01 00 gives count 2 and length 256.
        if (length >= 0x80) {
            uint32_t count = length & 0x7F;
            length = 0;
            for (uint32_t i = 0; i < count; ++i) {
                if (pos >= end) return false;
                length = length << 8 | data[pos++];
                // Anything this large is broken anyway; keep it from overflowing.
                if (length > 0x10000) length = 0x10000;
            }
        }
        // This also caps length at 32767, so the narrowing casts below lose nothing.
        if (length > static_cast<uint32_t>(end - pos)) return false;
        if (found == tag) {
            if (remainingMatches == 0) {
                *lengthOut = static_cast<int16_t>(length);
                if (value != nullptr) *value = data + pos;
                return true;
            }
            // With occurrence 1, the first match lowers the counter to 0 and the second is
            // returned.
            --remainingMatches;
        }
        pos += static_cast<int32_t>(length);
    }
}

// Data Object List builder.
#include "emv/dol.h"

#include <cstring>

#include "tornikel.h"

#include "emv/store.h"

namespace {

// EMV format n data elements that a terminal may be asked for in a DOL.
const uint16_t kNumericTags[] = {
    0x9F01, 0x9F02, 0x9F03, 0x9F42, 0x9F44, 0x5F25, 0x5F24, 0x5F34, 0x9F3B,
    0x9F43, 0x9F11, 0x5F28, 0x9F15, 0x9F39, 0x5F30, 0x9F1A, 0x9F35, 0x5F2A,
    0x5F36, 0x009A, 0x9F3C, 0x9F3D, 0x9F41, 0x9F21, 0x009C,
};

// Format cn values (PAN, track 2 discretionary data) are padded with F nibbles.
uint8_t PadByte(uint16_t tag) {
    // Neither tag is in kNumericTags, so DolEntryValue puts these F bytes behind the value.
    return (tag == 0x5A || tag == 0x9F20) ? 0xFF : 0x00;
}

// Writes the value of one entry of `length` bytes for `tag` into out.
void DolEntryValue(uint16_t tag, int16_t length, uint8_t* out) {
    int16_t stored = 0;
    uint8_t* value = nullptr;
    // An absent object still fills its whole entry, with zeros even for 5A and 9F20, so that later
    // entries keep their offsets.
    if (!StoreFind(tag, &stored, &value)) {
        std::memset(out, 0x00, static_cast<size_t>(length));
        return;
    }
    const bool numeric = DolIsNumericTag(tag);
    if (stored >= length) {
        // Numeric values lose leading bytes, others trailing ones: 00 00 12 34 cut to 2 bytes
        // gives 12 34 if numeric, otherwise 00 00.
        const int16_t skip = numeric ? static_cast<int16_t>(stored - length) : 0;
        std::memcpy(out, value + skip, static_cast<size_t>(length));
        return;
    }
    const size_t pad = static_cast<size_t>(length - stored);
    if (numeric) {
        // Numeric values are right-aligned: 09 78 in a 3-byte entry becomes 00 09 78.
        std::memset(out, PadByte(tag), pad);
        if (stored > 0) std::memcpy(out + pad, value, static_cast<size_t>(stored));
    } else {
        if (stored > 0) std::memcpy(out, value, static_cast<size_t>(stored));
        std::memset(out + stored, PadByte(tag), pad);
    }
}

}  // namespace

bool DolIsNumericTag(uint16_t tag) {
    for (uint16_t numeric : kNumericTags) {
        if (numeric == tag) return true;
    }
    return false;
}

int16_t DolBuild(const uint8_t* dol, int16_t dolLength, int16_t maximum, uint8_t* output,
                 int16_t* outputLength) {
    int16_t written = 0;
    if (outputLength != nullptr) *outputLength = 0;
    if (dolLength < 0 || (dol == nullptr && dolLength > 0)) return PP_ERR_CARD_DATA;
    int32_t left = maximum > 0 ? maximum : 0;

    int32_t pos = 0;
    while (pos < dolLength) {
        uint16_t tag = dol[pos++];
        // Five low bits set announce a second tag byte: 9F then 02 gives 9F02, while 5A stands
        // alone.
        if ((tag & 0x1F) == 0x1F) {
            if (pos >= dolLength) return PP_ERR_CARD_DATA;
            tag = static_cast<uint16_t>(tag << 8 | dol[pos++]);
        }
        if (pos >= dolLength) return PP_ERR_CARD_DATA;
        int16_t length = dol[pos++];
        // Lengths up to 7F stand for themselves and 81 puts the length in the next byte, so 81 80
        // means 128; other forms are refused.
        if (length == 0x81) {
            if (pos >= dolLength) return PP_ERR_CARD_DATA;
            length = dol[pos++];
        } else if (length >= 0x80) {
            return PP_ERR_CARD_DATA;
        }
        // Skipped before the output checks, so a list asking for no bytes succeeds even with a
        // null output.
        if (length == 0) continue;
        // Checked before writing, so an entry is never written in part.
        if (length > left) return PP_ERR_INTERNAL;
        if (output == nullptr) return PP_ERR_INTERNAL;
        DolEntryValue(tag, length, output + written);
        written = static_cast<int16_t>(written + length);
        left -= length;
        // Updated per entry, so after a later failure it still counts the bytes already written.
        if (outputLength != nullptr) *outputLength = written;
    }
    return 0;
}

// The BER-TLV walker (EMV 4.4 Book 3, Annex B; ISO/IEC 8825-1): one object header at a time,
// and the search of a tag over a byte string, as EMV cards and the security module code their
// answers. The EMV data store, the card steps and the exchange trace's masking all walk with it.
#pragma once

#include <cstdint>

// How strictly the headers are read.
enum : uint8_t {
    // EMV form: a tag is one byte, or two when the first byte's low five bits are all set; a
    // length is one byte below 0x80, otherwise 0x80 + the number of big-endian length bytes
    // that follow (0x80 alone means 0; a length above 65536 counts as 65536).
    TLV_FORM_EMV = 0,
    // Strict form: a tag goes on while its bytes have bit 8 set, four bytes at most; a length
    // is one byte below 0x80, or 81 xx or 82 xx xx.
    TLV_FORM_STRICT = 1,
};

// One object header.
struct TlvObject {
    uint32_t dwTag;    // the tag bytes as a big-endian number (5A, 9F02)
    uint8_t bFirst;    // the first tag byte (bit 0x20: a constructed object)
    int32_t lValueAt;  // position of the value
    int32_t lLength;   // length of the value
};

// Reads the object header at data[*pos] (within data[0..end)) in the given form. Returns true
// with *object set and *pos at the value; false when a tag or length is cut off or not of the
// form, or the value is longer than what remains (*pos is then meaningless).
bool TlvNext(const uint8_t* data, int32_t end, int32_t* pos, uint8_t form, TlvObject* object);

// Finds occurrence `occurrence` (0 = the first) of `tag` in data[0..dataLength), EMV form,
// templates not entered (their value is skipped like any other); a 00 byte where a tag is
// expected ends the data.
// Returns true with *valueLength and *value set when found. Otherwise false, with
// *valueLength 0 when the data ended without a match, or -1 when the coding is broken (a tag
// or length cut off, or a value longer than what remains). Either output may be null; *value
// is written only when found.
bool TlvFind(uint16_t tag, int16_t occurrence, int16_t dataLength, const uint8_t* data,
             int16_t* valueLength, const uint8_t** value);

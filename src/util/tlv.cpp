// The BER-TLV walker.
#include "util/tlv.h"

namespace {

const uint32_t kLengthCap = 0x10000;  // anything this large is broken anyway
const uint32_t kTagMax = 0xFFFFFF;    // a strict tag has four bytes at most

// The tag at data[*pos]. False when it is cut off or too long.
bool ReadTag(const uint8_t* data, int32_t end, int32_t* pos, uint8_t form, uint32_t* tag) {
    const uint8_t first = data[(*pos)++];
    *tag = first;
    if ((first & 0x1F) != 0x1F) return true;
    if (form == TLV_FORM_EMV) {
        if (*pos >= end) return false;
        *tag = (*tag << 8) | data[(*pos)++];
        return true;
    }
    uint8_t b = 0;
    do {
        if (*pos >= end || *tag > kTagMax) return false;
        b = data[(*pos)++];
        *tag = (*tag << 8) | b;
    } while ((b & 0x80) != 0);
    return true;
}

// The length at data[*pos]. False when it is cut off or not of the form.
bool ReadLength(const uint8_t* data, int32_t end, int32_t* pos, uint8_t form, uint32_t* length) {
    if (*pos >= end) return false;
    *length = data[(*pos)++];
    if (*length < 0x80) return true;
    const uint32_t count = *length & 0x7F;
    if (form == TLV_FORM_STRICT && (count == 0 || count > 2)) return false;
    *length = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (*pos >= end) return false;
        *length = *length << 8 | data[(*pos)++];
        if (*length > kLengthCap) *length = kLengthCap;
    }
    return true;
}

}  // namespace

bool TlvNext(const uint8_t* data, int32_t end, int32_t* pos, uint8_t form, TlvObject* object) {
    if (data == nullptr || *pos < 0 || *pos >= end) return false;
    object->bFirst = data[*pos];
    uint32_t length = 0;
    if (!ReadTag(data, end, pos, form, &object->dwTag)) return false;
    if (!ReadLength(data, end, pos, form, &length)) return false;
    if (length > static_cast<uint32_t>(end - *pos)) return false;
    object->lValueAt = *pos;
    object->lLength = static_cast<int32_t>(length);
    return true;
}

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
        if (pos >= end || data[pos] == 0x00) {
            *lengthOut = 0;
            return false;
        }
        TlvObject object;
        if (!TlvNext(data, end, &pos, TLV_FORM_EMV, &object)) return false;
        if (object.dwTag == tag) {
            if (remainingMatches == 0) {
                *lengthOut = static_cast<int16_t>(object.lLength);
                if (value != nullptr) *value = data + object.lValueAt;
                return true;
            }
            --remainingMatches;
        }
        pos += object.lLength;
    }
}

// The EMV data store.
#include "emv/store.h"

#include <cstring>

#include "tornikel.h"

#include "util/tlv.h"

namespace {

uint8_t g_abStore[STORE_CAPACITY];
int16_t g_iStoreLength = 0;

// A tag that reads back as itself: not 00 (which ends the data), a one-byte tag without the
// "more bytes follow" bits, a two-byte tag whose first byte has them.
bool TagIsCodable(uint16_t tag) {
    if (tag > 0xFF) return ((tag >> 8) & 0x1F) == 0x1F;
    return tag != 0x00 && (tag & 0x1F) != 0x1F;
}

}  // namespace

bool StoreFind(uint16_t tag, int16_t* valueLength, uint8_t** value) {
    const uint8_t* found = nullptr;
    if (!TlvFind(tag, 0, g_iStoreLength, g_abStore, valueLength, &found)) return false;
    // The store itself is writable; TlvFind only reads it.
    if (value != nullptr) *value = g_abStore + (found - g_abStore);
    return true;
}

int16_t StoreAdd(uint16_t tag, int16_t length, const uint8_t* value, uint8_t** storedValue) {
    if (StoreFind(tag, nullptr, nullptr)) return PP_ERR_CARD_DATA;
    if (length < 0 || length > 255) return PP_ERR_INTERNAL;
    if (value == nullptr && length > 0) return PP_ERR_INTERNAL;
    if (!TagIsCodable(tag)) return PP_ERR_INTERNAL;

    const int16_t tagBytes = tag > 0xFF ? 2 : 1;
    const int16_t lengthBytes = length > 127 ? 2 : 1;
    if (g_iStoreLength + tagBytes + lengthBytes + length > STORE_CAPACITY) return PP_ERR_INTERNAL;

    uint8_t* p = g_abStore + g_iStoreLength;
    if (tagBytes == 2) *p++ = static_cast<uint8_t>(tag >> 8);
    *p++ = static_cast<uint8_t>(tag);
    if (lengthBytes == 2) *p++ = 0x81;
    *p++ = static_cast<uint8_t>(length);
    if (length > 0) std::memmove(p, value, static_cast<size_t>(length));
    g_iStoreLength = static_cast<int16_t>(g_iStoreLength + tagBytes + lengthBytes + length);
    if (storedValue != nullptr) *storedValue = p;
    return 0;
}

void StoreClear() {
    g_iStoreLength = 0;
}

uint8_t* StoreBuffer() {
    return g_abStore;
}

int16_t StoreLength() {
    return g_iStoreLength;
}

int16_t StoreSetLength(int16_t length) {
    if (length < 0 || length > STORE_CAPACITY) return PP_ERR_INTERNAL;
    g_iStoreLength = length;
    return 0;
}

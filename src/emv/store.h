// The EMV data store: one flat BER-TLV string per card transaction, without duplicate tags.
//
// Objects are appended with the shortest coding (one or two tag bytes, 81 before a length above
// 127). Values stay where they were written until the store is emptied, so a pointer to a value
// stays valid and a step may change a value in place (TVR, TSI, AIP).
#pragma once

#include <cstdint>

enum : int16_t {
    STORE_CAPACITY = 1000,
};

// Finds `tag` (first occurrence) in the store. Same outputs as TlvFind: true when found;
// otherwise *valueLength is 0 (absent) or -1 (broken coding). Either output may be null.
bool StoreFind(uint16_t tag, int16_t* valueLength, uint8_t** value);

// Appends tag, length and value. Returns 0; -48 when the tag is already in the store; -7 when
// the length is outside 0 to 255, the value is null with a non-zero length, the tag cannot be
// coded so that it reads back (00, a one-byte tag with low bits 1F, a two-byte tag whose first
// byte lacks them), or the object does not fit. On -48 and -7 the store is unchanged. *storedValue
// (may be null) receives the address of the stored value.
int16_t StoreAdd(uint16_t tag, int16_t length, const uint8_t* value, uint8_t** storedValue);

// Empties the store (used length 0). Pointers handed out before become meaningless.
void StoreClear();

// Raw access for steps that fill the store directly with data read from a card.
// The buffer holds STORE_CAPACITY bytes.
uint8_t* StoreBuffer();
int16_t StoreLength();
// Sets the used length. Returns 0, or -7 when it is outside 0 to STORE_CAPACITY (unchanged).
int16_t StoreSetLength(int16_t length);

// DolBuild over a store filled from the input. Input: mode (1 byte), maximum (1 byte), DOL
// length (1 byte), the DOL, then the store content: with mode bit 0 set, copied raw into the
// store (coding unchecked); otherwise added object by object with StoreAdd (tag 2 bytes,
// length 1 byte, value).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "emv/dol.h"
#include "emv/store.h"

namespace {

void FillStore(bool raw, const uint8_t* data, size_t size) {
    StoreClear();
    if (raw) {
        if (size > STORE_CAPACITY) size = STORE_CAPACITY;
        if (size > 0) std::memcpy(StoreBuffer(), data, size);
        if (StoreSetLength(static_cast<int16_t>(size)) != 0) __builtin_trap();
        return;
    }
    while (size >= 3) {
        const uint16_t tag = static_cast<uint16_t>(data[0] << 8 | data[1]);
        size_t length = data[2];
        data += 3;
        size -= 3;
        if (length > size) length = size;
        const int16_t before = StoreLength();
        uint8_t* stored = nullptr;
        int16_t r = StoreAdd(tag, static_cast<int16_t>(length), data, &stored);
        if (r == 0) {
            if (stored == nullptr || std::memcmp(stored, data, length) != 0) __builtin_trap();
        } else if (StoreLength() != before || (r != -48 && r != -7)) {
            __builtin_trap();
        }
        data += length;
        size -= length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 3) return 0;
    const bool raw = (input[0] & 1) != 0;
    const int16_t maximum = input[1];
    size_t dolLength = input[2];
    const uint8_t* rest = input + 3;
    size -= 3;
    if (dolLength > size) dolLength = size;
    uint8_t* dol = new uint8_t[dolLength > 0 ? dolLength : 1];
    if (dolLength > 0) std::memcpy(dol, rest, dolLength);
    FillStore(raw, rest + dolLength, size - dolLength);

    // Exactly `maximum` bytes, so that a write past the maximum is caught.
    uint8_t* output = new uint8_t[maximum > 0 ? maximum : 1];
    int16_t length = -1;
    int16_t r = DolBuild(dol, static_cast<int16_t>(dolLength), maximum, output, &length);
    if (r != 0 && r != -48 && r != -7) __builtin_trap();
    if (length < 0 || length > maximum) __builtin_trap();
    delete[] output;
    delete[] dol;
    return 0;
}

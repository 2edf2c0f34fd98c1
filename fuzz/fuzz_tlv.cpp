// TlvFind over arbitrary data. Input: tag (2 bytes), occurrence (1 byte), then the data.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "util/tlv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 3) return 0;
    const uint16_t tag = static_cast<uint16_t>(input[0] << 8 | input[1]);
    const int16_t occurrence = static_cast<int8_t>(input[2]);
    size_t dataSize = size - 3;
    if (dataSize > 32767) dataSize = 32767;
    // A copy of exactly the data's size, so that a read past its end is caught.
    uint8_t* data = new uint8_t[dataSize > 0 ? dataSize : 1];
    if (dataSize > 0) std::memcpy(data, input + 3, dataSize);

    int16_t length = 12345;
    const uint8_t* value = nullptr;
    const bool found =
        TlvFind(tag, occurrence, static_cast<int16_t>(dataSize), data, &length, &value);
    if (found) {
        if (value < data || length < 0 || value + length > data + dataSize) __builtin_trap();
    } else if (length != 0 && length != -1) {
        __builtin_trap();
    }
    // Searching inside the found value, as callers do with templates.
    if (found) TlvFind(tag, 0, length, value, nullptr, nullptr);
    delete[] data;
    return 0;
}

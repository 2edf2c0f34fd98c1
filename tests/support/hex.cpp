// Hexadecimal text for tests.
#include "support/hex.h"

#include <gtest/gtest.h>

#include <cctype>

#include "core/virtual_card.h"

namespace support {

Bytes Hex(const std::string& text) {
    Bytes out;
    // Holds the first digit of a pair, or -1 between pairs. For "A4" it becomes 10, and the second
    // digit then gives 10 << 4 | 4 = 0xA4.
    int high = -1;
    for (char c : text) {
        // Spaces are dropped before digits are paired, so they need not fall on byte boundaries.
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        int v = std::isdigit(static_cast<unsigned char>(c))
                    ? c - '0'
                    : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        if (v < 0 || v > 15) {
            ADD_FAILURE() << "bad hexadecimal text: " << text;
            // The caller gets the bytes converted so far, since the failure does not stop the
            // test.
            return out;
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) ADD_FAILURE() << "odd hexadecimal text: " << text;
    return out;
}

std::string SpacedHex(const Bytes& bytes) {
    std::string out;
    for (uint8_t b : bytes) out += " " + sim::BytesHex({b});
    return out;
}

std::string ToHex(const Bytes& bytes) {
    const std::string spaced = SpacedHex(bytes);
    // The empty case is kept apart because substr(1) on an empty string throws.
    return spaced.empty() ? spaced : spaced.substr(1);
}

std::string HexText(const uint8_t* data, size_t n) {
    return sim::BytesHex(Bytes(data, data + n));
}

}  // namespace support

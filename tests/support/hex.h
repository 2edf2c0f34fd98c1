// Hexadecimal text for tests: bytes from text and text from bytes, in the forms the tests
// compare against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace support {

using Bytes = std::vector<uint8_t>;

// "00 A4 04 00" or "00A40400" -> bytes; bad or odd text fails the test.
Bytes Hex(const std::string& text);
// Bytes -> "00 A4 04 00" (one space between the bytes).
std::string ToHex(const Bytes& bytes);
// Bytes -> " 00 A4 04 00" (a space before every byte), as the exchange trace writes them.
std::string SpacedHex(const Bytes& bytes);
// n bytes -> "00A40400" (upper case, no spaces).
std::string HexText(const uint8_t* data, size_t n);

}  // namespace support

// Byte helpers the simulated cards share.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace sim {

// Data followed by SW1 SW2.
std::vector<uint8_t> WithSw(std::vector<uint8_t> data, uint16_t sw);
// Appends a BER-TLV object with a one- or two-byte tag and a value below 128 bytes.
void PutTlv(std::vector<uint8_t>* out, std::initializer_list<uint8_t> tag,
            const std::vector<uint8_t>& value);

}  // namespace sim

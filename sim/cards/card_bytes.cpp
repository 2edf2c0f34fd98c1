/*
 * Builds byte strings for card answers: a status word put last, high byte first, or one TLV object
 * appended.
 */
#include "cards/card_bytes.h"

namespace sim {

std::vector<uint8_t> WithSw(std::vector<uint8_t> data, uint16_t sw) {
    data.push_back(static_cast<uint8_t>(sw >> 8));
    data.push_back(static_cast<uint8_t>(sw));
    return data;
}

void PutTlv(std::vector<uint8_t>* out, std::initializer_list<uint8_t> tag,
            const std::vector<uint8_t>& value) {
    out->insert(out->end(), tag);
    // A single length byte, hence the 127-byte limit on values.
    out->push_back(static_cast<uint8_t>(value.size()));
    out->insert(out->end(), value.begin(), value.end());
}

}  // namespace sim

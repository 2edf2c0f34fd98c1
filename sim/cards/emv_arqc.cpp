// The virtual EMV card's view of its cryptogram: the card key and the MAC are those of the key
// routes that the simulated class-01 module repeats (cards/key_routes.h).
#include "cards/emv_arqc.h"

#include <array>

#include "cards/key_routes.h"

namespace sim::emv {

keys::Key ArqcCardKey(const keys::Key& issuerMasterKey, const std::vector<uint8_t>& pan,
                      const std::vector<uint8_t>& country, uint8_t panSequence) {
    const std::array<uint8_t, 2> c = {country.size() > 0 ? country[0] : uint8_t{0},
                                      country.size() > 1 ? country[1] : uint8_t{0}};
    return keys::EmvArqcKey(issuerMasterKey, pan, c, panSequence);
}

std::vector<uint8_t> ArqcInput(const std::vector<uint8_t>& cdol1Data,
                               const std::vector<uint8_t>& aip, const std::vector<uint8_t>& atc,
                               const std::vector<uint8_t>& cvr) {
    std::vector<uint8_t> input = cdol1Data;
    input.insert(input.end(), aip.begin(), aip.end());
    input.insert(input.end(), atc.begin(), atc.end());
    input.insert(input.end(), cvr.begin(), cvr.end());
    return input;
}

keys::Block Arqc(const keys::Key& cardKey, const std::vector<uint8_t>& input) {
    return keys::Mac(cardKey, input, keys::Block{});
}

}  // namespace sim::emv

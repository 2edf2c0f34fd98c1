#include "cards/emv_arqc.h"

namespace sim::emv {

keys::Key ArqcCardKey(const keys::Key& issuerMasterKey, const std::vector<uint8_t>& pan,
                      const std::vector<uint8_t>& country, uint8_t panSequence) {
    std::vector<uint8_t> pan8 = pan;
    pan8.resize(8, 0xFF);
    keys::Block first{};
    for (size_t i = 0; i < 3; ++i) first[i] = pan8[i];
    first[3] = country.size() > 0 ? country[0] : 0;
    first[4] = country.size() > 1 ? country[1] : 0;
    keys::Block second{};
    for (size_t i = 0; i < 7; ++i) second[i] = pan8[1 + i];
    second[7] = panSequence;
    return keys::Diversify(keys::Diversify(issuerMasterKey, first), second);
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

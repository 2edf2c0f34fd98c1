// The application cryptogram of the virtual EMV cards, under the simulator's key scheme
// (cards/key_scheme.h). A class-01 security module that holds the issuer master key repeats
// the same two diversifications from the data the terminal gives it and the same MAC, so an
// ARQC computed here verifies there.
//
//   card key  K = Diversify(Diversify(IMK, PAN[0..2] || country(2) || 00 00 00),
//                           PAN[1..7] || PAN sequence number)
//   cryptogram  = Mac(K, CDOL1 data as received || AIP(2) || ATC(2) || CVR(4), IV zero)
//
// The PAN is taken as 8 bytes (a shorter one padded with FF, as a cn number is); the country is
// the card's issuer country (5F28), which is the terminal's for a domestic card.
#pragma once

#include <cstdint>
#include <vector>

#include "cards/key_scheme.h"

namespace sim::emv {

keys::Key ArqcCardKey(const keys::Key& issuerMasterKey, const std::vector<uint8_t>& pan,
                      const std::vector<uint8_t>& country, uint8_t panSequence);

// The data the cryptogram covers: CDOL1 data, AIP, ATC, CVR (not yet padded).
std::vector<uint8_t> ArqcInput(const std::vector<uint8_t>& cdol1Data,
                               const std::vector<uint8_t>& aip, const std::vector<uint8_t>& atc,
                               const std::vector<uint8_t>& cvr);

keys::Block Arqc(const keys::Key& cardKey, const std::vector<uint8_t>& input);

}  // namespace sim::emv

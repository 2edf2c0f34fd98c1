// Virtual EMV cards for the tests, built from scenario statements as pinpad-sim builds them.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cards/emv_card.h"

namespace support {

// The card of slot 0 described by `statements`: one statement a line, each line standing for
// "card 0 emv LINE" (a line starting with "card " is taken as it is). Fails the test when the
// text does not parse; the card is powered.
std::shared_ptr<sim::emv::EmvCard> EmvCardFrom(const std::string& statements);
// The error ScenarioParse reports for that text (empty when it parses).
std::string EmvCardError(const std::string& statements);

// One command to the card, the answer in hexadecimal (data and status word).
std::string Send(sim::VirtualCard& card, const std::string& commandHex);

// What a terminal reads from an application: the FCI, the processing options and every
// record the AFL names, with the static data for SDA collected as EMV 4.4 Book 3, 10.3 says.
struct ReadCard {
    std::vector<uint8_t> fci, aip, afl, staticData;
    std::vector<sim::emv::DataObject> objects;  // the objects of every record, in order
    std::string failure;                        // empty when all went well
    const std::vector<uint8_t>* find(uint32_t tag) const;
};
ReadCard ReadApplication(sim::VirtualCard& card, const std::string& aidHex,
                         const std::string& pdolDataHex = "");

// The static data authentication checks that fail for what was read, named as the card's
// switches (cards/emv_sda.h: "cert-hash", "issuer-id", ...), checked in the order of EMV 4.4
// Book 2, section 5 with libcrypto as the reference; a check that leaves nothing to go on with
// ends the list. No CA key (null): "ca-key-missing". `date` "YYYYMMDD" for the expiry.
std::set<std::string> SdaFailures(const ReadCard& card, const std::vector<uint8_t>* caModulus,
                                  const std::vector<uint8_t>* caExponent, const std::string& date);

}  // namespace support

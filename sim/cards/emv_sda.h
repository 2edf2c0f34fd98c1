// Static data authentication data of the virtual EMV cards, signed for real with the test keys
// (cards/test_keys.h), as EMV 4.4 Book 2, section 5 lays it out:
//
//   Issuer Public Key Certificate (90), recovered with the CA public key:
//     6A | 02 | issuer identifier(4) | expiry MMYY(2) | serial(3) | 01 (SHA-1) | 01 (RSA) |
//     issuer key length | exponent length | issuer key or its leftmost N-36 bytes (BB padding) |
//     SHA-1 hash(20) | BC
//     the hash covers bytes 1 .. N-22, the Issuer Public Key Remainder (92) and the exponent
//     (9F32).
//   Signed Static Application Data (93), recovered with the issuer key:
//     6A | 03 | 01 | data authentication code(2) | BB padding | SHA-1 hash(20) | BC
//     the hash covers bytes 1 .. L-22 and the static data to be authenticated (the records that
//     the AFL marks and the values of the SDA Tag List).
//
// Switches ("breaks") spoil one check each; `SdaBreakNames` lists them.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "cards/emv_tlv.h"
#include "cards/test_keys.h"

namespace sim::emv {

struct SdaSettings {
    std::string caKey = "ca-1024";
    int caIndex = -1;  // -1: the key's own index (CaKeyIndex)
    std::string issuerKey = "issuer-1024";
    std::string expiry = "1249";  // MMYY of the issuer certificate
    Bytes serial = {0x00, 0x00, 0x01};
    Bytes issuerId;            // empty: the first 6 PAN digits padded with F
    Bytes dac = {0xDA, 0xC0};  // data authentication code
    std::set<std::string> breaks;
};

// Index under which a CA test key is announced: ca-1024 F1, ca-1984 F3, any other F5.
uint8_t CaKeyIndex(const std::string& caKey);
// The CA index a card names with the break "ca-key-missing": no test configuration holds it.
constexpr uint8_t kMissingCaIndex = 0xEE;

// Every break name, with the check it spoils.
struct SdaBreak {
    const char* name;
    const char* what;
};
const std::vector<SdaBreak>& SdaBreakNames();
bool SdaBreakKnown(const std::string& name);

// The SDA data objects for a PAN and the static data: 8F, 90, 92 (when the issuer key does not
// fit the certificate), 9F32 and 93, less those that the breaks remove. False with `why` when a
// key is unknown or the issuer key is longer than the CA key.
bool SdaSign(const SdaSettings& settings, const Bytes& pan, const Bytes& staticData,
             std::vector<DataObject>* objects, std::string* why);

// The terminal's configuration lines of a CA public key (a section named by the RID and the
// index in 12 hexadecimal digits, "Exp" and "Mod00", "Mod01", ... of at most 64 digits each),
// lines ended by CR LF.
std::string CaKeyIniLines(const keys::RsaKeyPair& key, const Bytes& rid, uint8_t index);

// The CA key sections of the simulator's test terminal configuration
// (sim/scenarios/PPTUKO-test.ini): ca-1024 as index F1 and ca-1984 as F3 for each RID of the
// scenario files' cards (A000000003, A000000004).
std::string TestCaKeySections();

}  // namespace sim::emv

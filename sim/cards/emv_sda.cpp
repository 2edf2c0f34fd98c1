/*
 * Builds the signed objects with which a terminal can check a virtual card's static data offline.
 * SdaSign fills the issuer certificate, hashes it and applies the CA private key, then signs the
 * static data with the issuer private key, so the second signature is checked with the key that
 * the first one carries. Whether a break is applied before or after a hash decides which check
 * fails: a field changed before it still has a matching hash. CaKeyIniLines and TestCaKeySections
 * write the CA public keys as terminal configuration, under the index that CaKeyIndex also gives
 * the card by default.
 */
#include "cards/emv_sda.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>

#include "core/virtual_card.h"

namespace sim::emv {
namespace {

Bytes Sha1(const Bytes& data) {
    Bytes digest(SHA_DIGEST_LENGTH);
    SHA1(data.data(), data.size(), digest.data());
    return digest;
}

// Two BCD digits to a byte; other characters give their low four bits, so that "1A20" makes a
// date with a non-digit nibble.
uint8_t Nibbles(char high, char low) {
    auto v = [](char c) {
        return static_cast<uint8_t>(c >= 'A' && c <= 'F' ? c - 'A' + 10 : (c - '0') & 0x0F);
    };
    return static_cast<uint8_t>(v(high) << 4 | v(low));
}

// The PAN is packed two digits to a byte, so three bytes hold its first six digits: 40 12 34 56
// ... gives 40 12 34 FF. A PAN of fewer than three bytes leaves more FF bytes.
Bytes DefaultIssuerId(const Bytes& pan) {
    Bytes id = {0xFF, 0xFF, 0xFF, 0xFF};
    for (size_t i = 0; i < 3 && i < pan.size(); ++i) id[i] = pan[i];
    return id;
}

}  // namespace

uint8_t CaKeyIndex(const std::string& caKey) {
    if (caKey == "ca-1024") return 0xF1;
    if (caKey == "ca-1984") return 0xF3;
    return 0xF5;
}

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<SdaBreak>& SdaBreakNames() {
    static const std::vector<SdaBreak> kBreaks = {
        {"no-ca-index", "no 8F"},
        {"ca-index-length", "8F of 2 bytes"},
        {"no-certificate", "no 90"},
        {"no-exponent", "no 9F32"},
        {"exponent-tag-length", "9F32 of 4 bytes"},
        {"no-ssad", "no 93"},
        {"ca-key-missing", "8F names a CA index that no terminal holds (EE)"},
        {"cert-length", "90 one byte shorter than the CA modulus"},
        {"cert-header", "certificate header 6B"},
        {"cert-format", "certificate format 12"},
        {"cert-trailer", "certificate trailer BD"},
        {"ipk-length", "issuer key length 249 in the certificate"},
        {"exponent-length", "exponent length in the certificate one more than 9F32"},
        {"remainder-missing", "no 92 although the key does not fit"},
        {"remainder-length", "92 one byte longer"},
        {"hash-algorithm", "hash algorithm indicator 02"},
        {"cert-hash", "certificate hash wrong"},
        {"issuer-id", "issuer identifier differs from the PAN"},
        {"issuer-id-short", "issuer identifier of 2 digits"},
        {"cert-date", "certificate expiry with a non-digit"},
        {"cert-expired", "certificate expired (01/20)"},
        {"ipk-algorithm", "issuer public key algorithm indicator 02"},
        {"ssad-length", "93 one byte shorter than the issuer key"},
        {"ssad-header", "signed data header 6B"},
        {"ssad-format", "signed data format 13"},
        {"ssad-trailer", "signed data trailer BD"},
        {"ssad-hash", "signed data hash wrong"},
        {"record-data", "a signed record changed after signing"},
    };
    return kBreaks;
}

bool SdaBreakKnown(const std::string& name) {
    for (const SdaBreak& b : SdaBreakNames()) {
        if (name == b.name) return true;
    }
    return false;
}

// `objects` is cleared only after both signatures exist, so a failure leaves the caller's list as
// it was. `pan` is used only when the settings hold no issuer identifier.
bool SdaSign(const SdaSettings& s, const Bytes& pan, const Bytes& staticData,
             std::vector<DataObject>* objects, std::string* why) {
    auto broken = [&](const char* name) { return s.breaks.count(name) != 0; };
    const keys::RsaKeyPair* ca = keys::TestRsaKey(s.caKey);
    const keys::RsaKeyPair* issuer = keys::TestRsaKey(s.issuerKey);
    if (ca == nullptr || issuer == nullptr) {
        *why = "unknown key '" + (ca == nullptr ? s.caKey : s.issuerKey) + "'";
        return false;
    }
    const size_t n = ca->modulus.size();
    const size_t l = issuer->modulus.size();
    // The sizes are unsigned: the lower bound on n keeps n - 36 below from wrapping round to a
    // huge value.
    if (l > n || n < 64) {
        *why = "the issuer key must not be longer than the CA key";
        return false;
    }
    const Bytes& ipk = issuer->modulus;
    const Bytes& exponent = issuer->exponent;
    // The other fields take 36 of the N bytes: 15 before the key, 20 for the hash and 1 for the
    // trailer. With N = 128 there is room for 92 bytes, so a 128-byte issuer key leaves a
    // remainder of 36; with N = 248 the room is 212 and the same key fits whole.
    const size_t room = n - 36;
    const Bytes remainder =
        l > room ? Bytes(ipk.begin() + static_cast<long>(room), ipk.end()) : Bytes{};

    // Issuer public key certificate.
    Bytes cert;
    cert.push_back(broken("cert-header") ? 0x6B : 0x6A);
    cert.push_back(broken("cert-format") ? 0x12 : 0x02);
    Bytes id = s.issuerId.empty() ? DefaultIssuerId(pan) : s.issuerId;
    // The field is always four bytes wide; any other width would shift the fields after it and
    // change the total length.
    id.resize(4, 0xFF);
    // Changed before hashing, so the certificate hash still matches and only the comparison with
    // the PAN can fail.
    if (broken("issuer-id")) id[0] ^= 0x11;
    if (broken("issuer-id-short")) id = {id[0], 0xFF, 0xFF, 0xFF};
    Append(&cert, id);
    std::string expiry = broken("cert-expired") ? "0120" : s.expiry;
    if (broken("cert-date")) expiry = "1A" + expiry.substr(2);
    // Ensures the four characters indexed below. "1249" becomes the bytes 12 49.
    expiry.resize(4, '0');
    cert.push_back(Nibbles(expiry[0], expiry[1]));
    cert.push_back(Nibbles(expiry[2], expiry[3]));
    Bytes serial = s.serial;
    serial.resize(3, 0);
    Append(&cert, serial);
    cert.push_back(broken("hash-algorithm") ? 0x02 : 0x01);
    cert.push_back(broken("ipk-algorithm") ? 0x02 : 0x01);
    cert.push_back(broken("ipk-length") ? 249 : static_cast<uint8_t>(l));
    cert.push_back(static_cast<uint8_t>(exponent.size() + (broken("exponent-length") ? 1 : 0)));
    Bytes leftmost(ipk.begin(), ipk.begin() + static_cast<long>(std::min(l, room)));
    // Pads a key shorter than the room; a longer key was already cut to exactly `room` bytes, and
    // its tail is in `remainder`.
    leftmost.resize(room, 0xBB);
    Append(&cert, leftmost);
    // Starting at byte 1 leaves out the header, and the trailer is not there yet. The remainder
    // and the exponent travel outside the certificate; including them here binds them to it.
    Bytes hashed(cert.begin() + 1, cert.end());
    Append(&hashed, remainder);
    Append(&hashed, exponent);
    Bytes hash = Sha1(hashed);
    if (broken("cert-hash")) hash[0] ^= 0x01;
    Append(&cert, hash);
    cert.push_back(broken("cert-trailer") ? 0xBD : 0xBC);
    // `cert` now has 15 + (N - 36) + 20 + 1 = N bytes, the length of the CA modulus.
    Bytes certificate = keys::RsaPrivate(*ca, cert);
    if (certificate.empty()) {
        *why = "the CA key operation failed";
        return false;
    }
    if (broken("cert-length")) certificate.pop_back();

    // Signed static application data.
    Bytes ssad;
    ssad.push_back(broken("ssad-header") ? 0x6B : 0x6A);
    ssad.push_back(broken("ssad-format") ? 0x13 : 0x03);
    ssad.push_back(0x01);
    Bytes dac = s.dac;
    dac.resize(2, 0);
    Append(&ssad, dac);
    // Stopping at L - 21 leaves room for exactly the hash and the trailer. With L = 128 the block
    // grows from 5 to 107 bytes, 102 of them padding.
    ssad.resize(l - 21, 0xBB);
    Bytes signedData(ssad.begin() + 1, ssad.end());
    // The static data enters the hash but not the signed block, so a terminal must collect the
    // same bytes in the same order to get the same hash.
    Append(&signedData, staticData);
    Bytes ssadHash = Sha1(signedData);
    if (broken("ssad-hash")) ssadHash[19] ^= 0x80;
    Append(&ssad, ssadHash);
    ssad.push_back(broken("ssad-trailer") ? 0xBD : 0xBC);
    Bytes signature = keys::RsaPrivate(*issuer, ssad);
    if (signature.empty()) {
        *why = "the issuer key operation failed";
        return false;
    }
    if (broken("ssad-length")) signature.pop_back();

    // Zero is a valid explicit index; only a negative setting falls back to the key's own. The
    // break below overrides both.
    uint8_t index = s.caIndex >= 0 ? static_cast<uint8_t>(s.caIndex) : CaKeyIndex(s.caKey);
    if (broken("ca-key-missing")) index = kMissingCaIndex;
    objects->clear();
    if (!broken("no-ca-index")) {
        objects->push_back({0x8F, broken("ca-index-length") ? Bytes{index, 0x00} : Bytes{index}});
    }
    if (!broken("no-certificate")) objects->push_back({0x90, certificate});
    // Only this copy is lengthened, so the certificate hash still covers the true remainder. When
    // the key fits whole, neither remainder break has an effect.
    Bytes remainderObject = remainder;
    if (broken("remainder-length")) remainderObject.push_back(0x00);
    if (!remainder.empty() && !broken("remainder-missing")) {
        objects->push_back({0x92, remainderObject});
    }
    Bytes exponentObject = exponent;
    // Leading zeros keep the exponent's value: 03 becomes 00 00 00 03. The length stated in the
    // certificate stays that of the original.
    if (broken("exponent-tag-length") && exponent.size() < 4) {
        exponentObject.insert(exponentObject.begin(), 4 - exponent.size(), 0x00);
    }
    if (!broken("no-exponent")) objects->push_back({0x9F32, exponentObject});
    if (!broken("no-ssad")) objects->push_back({0x93, signature});
    return true;
}

std::string CaKeyIniLines(const keys::RsaKeyPair& key, const Bytes& rid, uint8_t index) {
    Bytes name(rid.begin(), rid.begin() + static_cast<long>(std::min<size_t>(5, rid.size())));
    name.push_back(index);
    std::string out = "[" + BytesHex(name) + "]\r\nExp=" + BytesHex(key.exponent) + "\r\n";
    const std::string modulus = BytesHex(key.modulus);
    // Each piece is 64 digits, or 32 bytes: a 128-byte modulus gives 256 digits and the lines
    // Mod00 to Mod03. A shorter last piece is written as it is.
    for (size_t piece = 0; piece * 64 < modulus.size(); ++piece) {
        char keyName[8];
        std::snprintf(keyName, sizeof keyName, "Mod%02zu", piece);
        out += std::string(keyName) + "=" + modulus.substr(piece * 64, 64) + "\r\n";
    }
    return out;
}

std::string TestCaKeySections() {
    std::string out;
    for (const char* rid : {"A000000003", "A000000004"}) {
        for (const char* name : {"ca-1024", "ca-1984"}) {
            const keys::RsaKeyPair* key = keys::TestRsaKey(name);
            if (key != nullptr) out += CaKeyIniLines(*key, HexBytes(rid), CaKeyIndex(name));
        }
    }
    return out;
}

}  // namespace sim::emv

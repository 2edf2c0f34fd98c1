// Test issuer and certification authority for static data authentication: RSA key pairs made
// with libcrypto (once per process and size), the issuer public key certificate of EMV 4.4
// Book 2, 5.3 / Table 6, and the signed static application data of Table 7, signed with the
// raw private-key operation.
#pragma once

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "crypto/openssl_reference.h"
#include "support/hex.h"

namespace sda_test {

using support::Bytes;
using support::Hex;

struct KeyPair {
    Bytes modulus;
    Bytes exponent;  // public: 03 or 01 00 01
    Bytes privateExponent;
};

inline Bytes BnBytes(const BIGNUM* bn) {
    Bytes out(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    return out;
}

// A key pair of `bits` bits (a multiple of 8) and public exponent 3 or 65537, made once per
// process.
inline const KeyPair& Key(int bits, unsigned long exponent) {
    static std::map<std::pair<int, unsigned long>, KeyPair> made;
    auto found = made.find({bits, exponent});
    if (found != made.end()) return found->second;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    BIGNUM* e = BN_new();
    BN_set_word(e, exponent);
    EVP_PKEY* pkey = nullptr;
    if (ctx == nullptr || EVP_PKEY_keygen_init(ctx) <= 0 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits) <= 0 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e) <= 0 || EVP_PKEY_keygen(ctx, &pkey) <= 0) {
        ADD_FAILURE() << "RSA key generation failed";
    }
    KeyPair key;
    BIGNUM* n = nullptr;
    BIGNUM* d = nullptr;
    if (pkey != nullptr && EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &n) == 1 &&
        EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_D, &d) == 1) {
        key.modulus = BnBytes(n);
        key.privateExponent = BnBytes(d);
        key.exponent = BnBytes(e);
    }
    EXPECT_EQ(key.modulus.size() * 8, static_cast<size_t>(bits));
    BN_free(n);
    BN_free(d);
    BN_free(e);
    EVP_PKEY_free(pkey);
    EVP_PKEY_CTX_free(ctx);
    return made.emplace(std::make_pair(bits, exponent), key).first->second;
}

// The private-key operation: the recovered message of the card's object.
inline Bytes Sign(const Bytes& message, const KeyPair& key) {
    return RefModExp(message, key.privateExponent, key.modulus);
}

inline Bytes Digest(const Bytes& data) {
    return RefSha1(data.data(), data.size());
}

// The fields of the issuer public key certificate before it is signed.
struct IssuerCertificate {
    uint8_t header = 0x6A;
    uint8_t format = 0x02;
    Bytes issuerId = Hex("54 13 33 00");
    Bytes expiry = Hex("12 49");  // MMYY
    Bytes serial = Hex("00 00 01");
    uint8_t hashAlgorithm = 0x01;
    uint8_t keyAlgorithm = 0x01;
    int keyLength = -1;       // -1: the issuer key's length
    int exponentLength = -1;  // -1: the issuer exponent's length
    uint8_t trailer = 0xBC;
    bool breakHash = false;
};

struct Certified {
    Bytes certificate;  // tag 90
    Bytes remainder;    // tag 92, empty when the key fits
};

// Builds and signs the certificate of `issuer` under `ca` (Table 6).
inline Certified Certify(const IssuerCertificate& f, const KeyPair& issuer, const KeyPair& ca) {
    const size_t n = ca.modulus.size();
    const size_t room = n - 36;
    Bytes key = issuer.modulus;
    Certified out;
    if (key.size() > room) {
        out.remainder.assign(key.begin() + static_cast<long>(room), key.end());
        key.resize(room);
    } else {
        key.resize(room, 0xBB);
    }
    Bytes m = {f.header, f.format};
    m.insert(m.end(), f.issuerId.begin(), f.issuerId.end());
    m.insert(m.end(), f.expiry.begin(), f.expiry.end());
    m.insert(m.end(), f.serial.begin(), f.serial.end());
    m.push_back(f.hashAlgorithm);
    m.push_back(f.keyAlgorithm);
    m.push_back(static_cast<uint8_t>(f.keyLength >= 0 ? f.keyLength : issuer.modulus.size()));
    m.push_back(
        static_cast<uint8_t>(f.exponentLength >= 0 ? f.exponentLength : issuer.exponent.size()));
    m.insert(m.end(), key.begin(), key.end());
    Bytes hashed(m.begin() + 1, m.end());
    hashed.insert(hashed.end(), out.remainder.begin(), out.remainder.end());
    hashed.insert(hashed.end(), issuer.exponent.begin(), issuer.exponent.end());
    Bytes hash = Digest(hashed);
    if (f.breakHash) hash[0] ^= 0x01;
    m.insert(m.end(), hash.begin(), hash.end());
    m.push_back(f.trailer);
    out.certificate = Sign(m, ca);
    return out;
}

// The fields of the signed static application data before it is signed.
struct SignedStaticData {
    uint8_t header = 0x6A;
    uint8_t format = 0x03;
    uint8_t hashAlgorithm = 0x01;
    Bytes dataAuthenticationCode = Hex("DA C1");
    uint8_t trailer = 0xBC;
    bool breakHash = false;
};

// Builds and signs the static data (Table 7) with the issuer key: tag 93.
inline Bytes SignStaticData(const SignedStaticData& f, const Bytes& staticData,
                            const KeyPair& issuer) {
    const size_t l = issuer.modulus.size();
    Bytes m = {f.header, f.format, f.hashAlgorithm};
    m.insert(m.end(), f.dataAuthenticationCode.begin(), f.dataAuthenticationCode.end());
    m.resize(l - 21, 0xBB);
    Bytes hashed(m.begin() + 1, m.end());
    hashed.insert(hashed.end(), staticData.begin(), staticData.end());
    Bytes hash = Digest(hashed);
    if (f.breakHash) hash[0] ^= 0x01;
    m.insert(m.end(), hash.begin(), hash.end());
    m.push_back(f.trailer);
    return Sign(m, issuer);
}

// The CA key entry of PPTUKO.INI: section RID and index, Exp, Mod00, Mod01... of 32 bytes.
inline std::string CaKeySection(const std::string& section, const KeyPair& ca) {
    std::string text =
        "[" + section + "]\nExp=" + support::HexText(ca.exponent.data(), ca.exponent.size()) + "\n";
    for (size_t at = 0, k = 0; at < ca.modulus.size(); at += 32, ++k) {
        const size_t piece = std::min<size_t>(32, ca.modulus.size() - at);
        char key[8];
        std::snprintf(key, sizeof key, "Mod%02zu", k);
        text += key;
        text += "=" + support::HexText(ca.modulus.data() + at, piece) + "\n";
    }
    return text;
}

}  // namespace sda_test

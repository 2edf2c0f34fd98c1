// The simulated cards' test RSA keys: the certification authority and issuer key pairs of the
// virtual EMV cards, kept as PEM files in sim/keys/ and compiled into the simulator (the build
// writes the table below from those files). Private-key operations run through libcrypto and
// only here, in the simulator: nothing of this reaches the library, which holds public keys
// only (the CA keys of its PPTUKO.INI).
//
// The keys are test keys, made once with `openssl genpkey` (exponent 3 except issuer-1024,
// which has 65537); never use them for anything but tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct evp_pkey_st;

namespace sim::keys {

struct KeyFile {
    const char* name;  // the file name without ".pem"
    const char* pem;
};
extern const KeyFile kKeyFiles[];
extern const size_t kKeyFileCount;

struct RsaKeyPair {
    std::string name;
    std::vector<uint8_t> modulus;   // big-endian, as long as the key (no leading zero byte)
    std::vector<uint8_t> exponent;  // public exponent, big-endian (03, or 01 00 01)
    std::shared_ptr<evp_pkey_st> key;
};

// The test key of that name ("ca-1024", "ca-1984", "issuer-640", "issuer-1024",
// "issuer-1408", "issuer-1984"), loaded once; null when there is none.
const RsaKeyPair* TestRsaKey(const std::string& name);
std::vector<std::string> TestRsaKeyNames();

// The RSA private-key operation without padding: `block` must be as long as the modulus and
// below it as a number. Empty when that fails.
std::vector<uint8_t> RsaPrivate(const RsaKeyPair& key, const std::vector<uint8_t>& block);

}  // namespace sim::keys

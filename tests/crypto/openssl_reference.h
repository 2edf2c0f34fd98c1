// OpenSSL's libcrypto as the independent reference for the crypto tests.
#pragma once

#include <openssl/bn.h>
#include <openssl/sha.h>

#include <cstdint>
#include <random>
#include <vector>

using Bytes = std::vector<uint8_t>;

// x ^ e mod m as exactly m.size() big-endian bytes (m must not be zero).
inline Bytes RefModExp(const Bytes& x, const Bytes& e, const Bytes& m) {
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* bx = BN_bin2bn(x.data(), static_cast<int>(x.size()), nullptr);
    BIGNUM* be = BN_bin2bn(e.data(), static_cast<int>(e.size()), nullptr);
    BIGNUM* bm = BN_bin2bn(m.data(), static_cast<int>(m.size()), nullptr);
    BIGNUM* r = BN_new();
    BN_mod_exp(r, bx, be, bm, ctx);
    Bytes out(m.size());
    BN_bn2binpad(r, out.data(), static_cast<int>(out.size()));
    BN_free(r);
    BN_free(bm);
    BN_free(be);
    BN_free(bx);
    BN_CTX_free(ctx);
    return out;
}

inline Bytes RefSha1(const uint8_t* data, size_t len) {
    Bytes out(SHA_DIGEST_LENGTH);
    SHA1(data, len, out.data());
    return out;
}

inline Bytes RandomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// RSA and the big-number arithmetic against OpenSSL's BN on random inputs: input[0] the
// modulus length (1 to 248 bytes), input[1] the exponent length (1 to 3 bytes), then the
// modulus, the exponent and the base. Checks BnMultiply, BnDivide, BnModMultiply and
// iRsaPublic (a^e mod m).
#include <openssl/bn.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "crypto/bignum.h"
#include "crypto/rsa.h"

namespace {

BIGNUM* Bn(const uint8_t* bytes, size_t n) {
    return BN_bin2bn(bytes, static_cast<int>(n), nullptr);
}

void Same(const BIGNUM* expected, const uint8_t* bytes, size_t n) {
    BIGNUM* got = Bn(bytes, n);
    if (BN_cmp(expected, got) != 0) __builtin_trap();
    BN_free(got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 2) return 0;
    const size_t modLen = 1 + input[0] % 248;
    const size_t expLen = 1 + input[1] % 3;
    if (size < 2 + modLen + expLen + modLen) return 0;
    const uint8_t* modulus = input + 2;
    const uint8_t* exponent = modulus + modLen;
    const uint8_t* base = exponent + expLen;
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* m = Bn(modulus, modLen);
    BIGNUM* e = Bn(exponent, expLen);
    BIGNUM* b = Bn(base, modLen);
    const int words = static_cast<int>((modLen + 3) / 4);

    // Product and division of the base and the modulus.
    uint32_t bw[BN_MAX_WORDS] = {}, mw[BN_MAX_WORDS] = {}, product[BN_MAX_PRODUCT] = {};
    BnDecode(bw, words, base, static_cast<int>(modLen));
    BnDecode(mw, words, modulus, static_cast<int>(modLen));
    BnMultiply(product, bw, mw, words);
    std::vector<uint8_t> bytes(8 * words);
    BnEncode(bytes.data(), static_cast<int>(bytes.size()), product, 2 * words);
    BIGNUM* expected = BN_new();
    BN_mul(expected, b, m, ctx);
    Same(expected, bytes.data(), bytes.size());
    if (!BN_is_zero(m)) {
        uint32_t rem[BN_MAX_WORDS] = {}, quot[BN_MAX_PRODUCT] = {};
        BnDivide(rem, quot, product, 2 * words, bw, words);
        if (!BN_is_zero(b)) {
            BN_div(expected, nullptr, expected, b, ctx);  // the quotient is m again
            BnEncode(bytes.data(), static_cast<int>(bytes.size()), quot, 2 * words);
            Same(expected, bytes.data(), bytes.size());
            for (int i = 0; i < words; ++i) {
                if (rem[i] != 0) __builtin_trap();
            }
        }
        uint32_t mm[BN_MAX_WORDS] = {};
        BnModMultiply(mm, bw, bw, mw, words);
        BN_mod_mul(expected, b, b, m, ctx);
        BnEncode(bytes.data(), 4 * words, mm, words);
        Same(expected, bytes.data(), 4 * words);
    }

    // The RSA public operation: only inputs below the modulus are taken.
    std::vector<uint8_t> out(modLen);
    const int16_t r = iRsaPublic(base, modulus, static_cast<uint16_t>(modLen), exponent,
                                 static_cast<uint16_t>(expLen), out.data());
    if (expLen > modLen) {
        if (r != -1) __builtin_trap();
    } else if (BN_cmp(b, m) >= 0) {
        if (r != -4) __builtin_trap();
    } else {
        if (r != 0) __builtin_trap();
        BN_mod_exp(expected, b, e, m, ctx);
        Same(expected, out.data(), modLen);
    }
    BN_free(expected);
    BN_free(b);
    BN_free(e);
    BN_free(m);
    BN_CTX_free(ctx);
    return 0;
}

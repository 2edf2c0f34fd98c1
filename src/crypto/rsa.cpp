// The RSA public-key operation: length checks, the public-key record, then the modular
// exponentiation of the big-number layer.
#include "crypto/rsa.h"

#include <cstring>

#include "crypto/bignum.h"

int16_t iRsaPublic(const uint8_t* input, const uint8_t* modulus, uint16_t modLen,
                   const uint8_t* exponent, uint16_t expLen, uint8_t* output) {
    if (expLen > modLen) return RSA_EXP_TOO_LONG;
    if (modLen > RSA_MAX_BYTES) return RSA_MOD_TOO_LONG;
    if (expLen > RSA_MAX_BYTES) return RSA_EXP_OVER_MAX;
    if (modLen > 0 && (input == nullptr || modulus == nullptr || output == nullptr)) {
        return RSA_NULL_POINTER;
    }
    if (expLen > 0 && exponent == nullptr) return RSA_NULL_POINTER;

    RsaPublicKey key;
    std::memset(&key, 0, sizeof key);
    key.dwBits = 8u * modLen;
    if (modLen > 0) std::memcpy(key.abModulus, modulus, modLen);
    if (expLen > 0) std::memcpy(key.abExponent + (modLen - expLen), exponent, expLen);

    uint32_t x[BN_MAX_WORDS];
    uint32_t n[BN_MAX_WORDS];
    uint32_t e[BN_MAX_WORDS];
    BnDecode(x, BN_MAX_WORDS, input, modLen);
    BnDecode(n, BN_MAX_WORDS, key.abModulus, modLen);
    BnDecode(e, BN_MAX_WORDS, key.abExponent, modLen);
    const int nWords = BnWords(n, BN_MAX_WORDS);
    const int eWords = BnWords(e, BN_MAX_WORDS);

    // Compared over the whole capacity, not only the modulus' significant words: a modulus with
    // leading zero bytes must not let an input with higher non-zero words through.
    if (BnCompare(x, n, BN_MAX_WORDS) >= 0) return RSA_INPUT_TOO_LARGE;

    uint32_t r[BN_MAX_WORDS];
    std::memset(r, 0, sizeof r);
    BnModExp(r, x, e, eWords, n, nWords);

    const int outLen = static_cast<int>((key.dwBits + 7) / 8);
    BnEncode(output, outLen, r, BN_MAX_WORDS);
    return RSA_OK;
}

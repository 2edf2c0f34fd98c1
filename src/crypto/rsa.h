// The RSA public-key operation on byte strings of up to 248 bytes: output = input ^ exponent mod
// modulus. No padding is added or removed; there is no private-key operation.
#pragma once

#include <cstdint>

enum : uint16_t {
    RSA_MAX_BYTES = 248,  // longest modulus and exponent (1984 bits)
};

enum : int16_t {
    RSA_OK = 0,
    RSA_EXP_TOO_LONG = -1,     // exponent longer than the modulus
    RSA_MOD_TOO_LONG = -2,     // modulus longer than 248 bytes
    RSA_EXP_OVER_MAX = -3,     // exponent longer than 248 bytes
    RSA_INPUT_TOO_LARGE = -4,  // input not smaller than the modulus (a zero modulus included)
    RSA_NULL_POINTER = -5,     // a pointer needed for a non-empty operand is null
};

// A public key as the operation holds it: the exponent stands right-aligned within the first
// modulus-length bytes of its field, so that reading modulus-length bytes yields its value.
struct RsaPublicKey {
    uint32_t dwBits;                    // modulus length in bits
    uint8_t abModulus[RSA_MAX_BYTES];   // from the start of the field
    uint8_t abExponent[RSA_MAX_BYTES];  // right-aligned in the first modulus-length bytes
};

// Computes output = input ^ exponent mod modulus. The input is exactly modLen big-endian bytes;
// the output is exactly modLen bytes, big-endian, zero-filled at the front; output may be input.
// Returns 0; -1 when expLen > modLen, -2 when modLen > 248, -3 when expLen > 248 (checked in
// this order), -5 when input, modulus or output is null (or the exponent with expLen > 0), or -4
// when the input is not smaller than the modulus. Nothing is written to the output on error.
int16_t iRsaPublic(const uint8_t* input, const uint8_t* modulus, uint16_t modLen,
                   const uint8_t* exponent, uint16_t expLen, uint8_t* output);

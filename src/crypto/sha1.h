// SHA-1 (FIPS 180-1), fed incrementally: Sha1Init, one or more Sha1Update, Sha1Final.
// A null context or output makes a call do nothing; null data adds nothing.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int {
    SHA1_DIGEST_BYTES = 20,
    SHA1_BLOCK_BYTES = 64,
};

struct Sha1Context {
    uint32_t adwState[5];               // chaining state
    uint32_t dwBitsLow;                 // message length in bits, low word
    uint32_t dwBitsHigh;                // message length in bits, high word
    uint8_t abBlock[SHA1_BLOCK_BYTES];  // the part of the current block received so far
    uint8_t bSwap;                      // non-zero: block words are byte-reversed before use
};

// Starts a digest: the five initial chaining values, a bit count of zero, and the byte-order
// flag set so that block words are read big-endian on this processor.
void Sha1Init(Sha1Context* ctx);

// Adds `len` bytes (any split of the message gives the same digest). A zero length adds nothing.
void Sha1Update(Sha1Context* ctx, const uint8_t* data, size_t len);

// Pads the message, processes the last block or blocks and writes the 20-byte digest,
// big-endian. The context needs a new Sha1Init before it is used again.
void Sha1Final(uint8_t* digest, Sha1Context* ctx);

// Test hooks: with `force` set, blocks go through the portable compression even on processors
// with the SHA extensions. Sha1UsesShaExtensions() tells which path the next block takes.
void Sha1ForcePortableForTests(bool force);
bool Sha1UsesShaExtensions();

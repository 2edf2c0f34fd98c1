// SHA-1 compression and message padding (FIPS 180-1). Blocks go through the x86 SHA extensions
// (sha1_x86.cpp) when the processor has them, otherwise through the portable compression here,
// whose 80 steps are unrolled at compile time with the message schedule in a circular array of
// 16 words.
#include "crypto/sha1.h"

#include <cstring>

#include "crypto/sha1_x86.h"

namespace {

inline uint32_t Rol(uint32_t x, unsigned n) {
    return (x << n) | (x >> (32 - n));
}

inline uint32_t Swap32(uint32_t x) {
    return (x >> 24) | ((x >> 8) & 0x0000FF00u) | ((x << 8) & 0x00FF0000u) | (x << 24);
}

// Schedule word t (t >= 16), computed in place in the circular array.
template <int t>
inline uint32_t Next(uint32_t* w) {
    const uint32_t x = w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15];
    return w[t & 15] = Rol(x, 1);
}

template <int t>
inline uint32_t Schedule(uint32_t* w) {
    if constexpr (t < 16) {
        return w[t];
    } else {
        return Next<t>(w);
    }
}

// One step; the caller rotates the roles of a..e from step to step instead of moving values.
template <int t>
inline void Step(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e, uint32_t* w) {
    uint32_t f;
    uint32_t k;
    if constexpr (t < 20) {
        f = d ^ (b & (c ^ d));
        k = 0x5A827999u;
    } else if constexpr (t < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1u;
    } else if constexpr (t < 60) {
        f = (b & c) + (d & (b ^ c));  // the two terms have no bit in common
        k = 0x8F1BBCDCu;
    } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6u;
    }
    // The terms not depending on a are summed first: a's rotation is the only one on the chain
    // from step to step.
    e += Schedule<t>(w) + k;
    e += f;
    e += Rol(a, 5);
    b = Rol(b, 30);
}

template <int t>
inline void Steps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, uint32_t* w) {
    if constexpr (t < 80) {
        Step<t>(a, b, c, d, e, w);
        Step<t + 1>(e, a, b, c, d, w);
        Step<t + 2>(d, e, a, b, c, w);
        Step<t + 3>(c, d, e, a, b, w);
        Step<t + 4>(b, c, d, e, a, w);
        Steps<t + 5>(a, b, c, d, e, w);
    }
}

// Compresses `blocks` consecutive 64-byte blocks at `data` into the chaining state; `swap`
// byte-reverses each word first.
void PortableBlocks(uint32_t* state, const uint8_t* data, size_t blocks, bool swap) {
    uint32_t a = state[0];
    uint32_t b = state[1];
    uint32_t c = state[2];
    uint32_t d = state[3];
    uint32_t e = state[4];
    for (; blocks > 0; --blocks, data += SHA1_BLOCK_BYTES) {
        uint32_t w[16];
        std::memcpy(w, data, sizeof w);
        if (swap) {
            for (uint32_t& x : w) x = Swap32(x);
        }
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e;
        Steps<0>(a, b, c, d, e, w);
        a += a0;
        b += b0;
        c += c0;
        d += d0;
        e += e0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
    state[4] = e;
}

bool g_forcePortable = false;

bool ShaExtensions() {
#ifdef TK_SHA1_X86
    static const bool supported = Sha1X86Supported();
    return supported && !g_forcePortable;
#else
    return false;
#endif
}

// Compresses `blocks` blocks at `data` into the context's chaining state. The SHA extensions
// read the words big-endian only, so a context without the byte-order flag stays portable.
void Compress(Sha1Context* ctx, const uint8_t* data, size_t blocks) {
#ifdef TK_SHA1_X86
    if (ctx->bSwap != 0 && ShaExtensions()) {
        Sha1X86Blocks(ctx->adwState, data, blocks);
        return;
    }
#endif
    PortableBlocks(ctx->adwState, data, blocks, ctx->bSwap != 0);
}

bool LittleEndian() {
    const uint32_t one = 1;
    uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

}  // namespace

void Sha1Init(Sha1Context* ctx) {
    if (ctx == nullptr) return;
    ctx->adwState[0] = 0x67452301u;
    ctx->adwState[1] = 0xEFCDAB89u;
    ctx->adwState[2] = 0x98BADCFEu;
    ctx->adwState[3] = 0x10325476u;
    ctx->adwState[4] = 0xC3D2E1F0u;
    ctx->dwBitsLow = 0;
    ctx->dwBitsHigh = 0;
    ctx->bSwap = LittleEndian() ? 1 : 0;
}

void Sha1Update(Sha1Context* ctx, const uint8_t* data, size_t len) {
    if (ctx == nullptr || data == nullptr || len == 0) return;
    const size_t used = (ctx->dwBitsLow >> 3) & 63u;

    const uint32_t addLow = static_cast<uint32_t>(len << 3);
    ctx->dwBitsLow += addLow;
    if (ctx->dwBitsLow < addLow) ++ctx->dwBitsHigh;
    ctx->dwBitsHigh += static_cast<uint32_t>(len >> 29);

    if (used != 0) {
        const size_t room = SHA1_BLOCK_BYTES - used;
        if (len < room) {
            std::memcpy(ctx->abBlock + used, data, len);
            return;
        }
        std::memcpy(ctx->abBlock + used, data, room);
        Compress(ctx, ctx->abBlock, 1);
        data += room;
        len -= room;
    }
    const size_t blocks = len / SHA1_BLOCK_BYTES;
    if (blocks > 0) {
        // Whole blocks are compressed where they lie; the block buffer is left holding the last
        // of them, as if each had been copied through it.
        Compress(ctx, data, blocks);
        data += blocks * SHA1_BLOCK_BYTES;
        len -= blocks * SHA1_BLOCK_BYTES;
        std::memcpy(ctx->abBlock, data - SHA1_BLOCK_BYTES, SHA1_BLOCK_BYTES);
    }
    if (len > 0) std::memcpy(ctx->abBlock, data, len);
}

void Sha1Final(uint8_t* digest, Sha1Context* ctx) {
    if (digest == nullptr || ctx == nullptr) return;
    size_t pos = (ctx->dwBitsLow >> 3) & 63u;
    ctx->abBlock[pos++] = 0x80;
    if (pos > SHA1_BLOCK_BYTES - 8) {
        std::memset(ctx->abBlock + pos, 0, SHA1_BLOCK_BYTES - pos);
        Compress(ctx, ctx->abBlock, 1);
        pos = 0;
    }
    std::memset(ctx->abBlock + pos, 0, SHA1_BLOCK_BYTES - 8 - pos);
    const uint32_t count[2] = {ctx->dwBitsHigh, ctx->dwBitsLow};
    for (int i = 0; i < 8; ++i) {
        ctx->abBlock[56 + i] = static_cast<uint8_t>(count[i / 4] >> (24 - 8 * (i % 4)));
    }
    Compress(ctx, ctx->abBlock, 1);
    for (int i = 0; i < SHA1_DIGEST_BYTES; ++i) {
        digest[i] = static_cast<uint8_t>(ctx->adwState[i / 4] >> (24 - 8 * (i % 4)));
    }
}

void Sha1ForcePortableForTests(bool force) {
    g_forcePortable = force;
}

bool Sha1UsesShaExtensions() {
    return ShaExtensions();
}

// Big-number arithmetic on fixed-size word arrays: schoolbook multiplication, normalised long
// division (Knuth, TAOCP vol. 2, 4.3.1, with a quotient estimate that is never too large) and
// left-to-right modular exponentiation two exponent bits at a time.
#include "crypto/bignum.h"

#include <cstring>

namespace {

// Number of significant bits of a non-zero word.
unsigned WordBits(uint32_t w) {
    unsigned n = 0;
    while (w != 0) {
        ++n;
        w >>= 1;
    }
    return n;
}

void Copy(uint32_t* a, const uint32_t* b, int words) {
    if (a != b && words > 0) std::memmove(a, b, static_cast<size_t>(words) * sizeof(uint32_t));
}

void Clear(uint32_t* a, int words) {
    if (words > 0) std::memset(a, 0, static_cast<size_t>(words) * sizeof(uint32_t));
}

// a[0 .. 2n) = b * b, using each cross product once: the cross products are summed, doubled,
// and the squares of the words added on the diagonal. Same product as the general schoolbook.
void Square(uint32_t* a, const uint32_t* b, int n) {
    Clear(a, 2 * n);
    for (int i = 0; i + 1 < n; ++i) {
        if (b[i] != 0)
            a[i + n] = BnAddMultiple(a + 2 * i + 1, a + 2 * i + 1, b[i], b + i + 1, n - i - 1);
    }
    a[2 * n - 1] = BnShiftLeft(a, a, 1, 2 * n - 1);
    uint64_t carry = 0;
    for (int i = 0; i < n; ++i) {
        const uint64_t sq = static_cast<uint64_t>(b[i]) * b[i];
        uint64_t lo = static_cast<uint64_t>(a[2 * i]) + static_cast<uint32_t>(sq) + carry;
        a[2 * i] = static_cast<uint32_t>(lo);
        uint64_t hi = static_cast<uint64_t>(a[2 * i + 1]) + (sq >> 32) + (lo >> 32);
        a[2 * i + 1] = static_cast<uint32_t>(hi);
        carry = hi >> 32;
    }
}

// Adds `carry` into a[0 .. words) from word 0 up. Returns what is carried out of the top.
inline uint32_t Propagate(uint32_t* a, int words, uint64_t carry) {
    for (int i = 0; carry != 0 && i < words; ++i) {
        const uint64_t t = static_cast<uint64_t>(a[i]) + carry;
        a[i] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    return static_cast<uint32_t>(carry);
}

// Rows shorter than this run as one carry chain.
const int kSplitRow = 8;

// a = b + c * d + carry over `words` words, d complemented word by word when Invert is set.
// Returns the carry word. The carry is added last, so that the chain from word to word is one
// addition and one shift; long rows run as two chains over their two halves at once, and the
// low half's carry is then added into the high half.
template <bool Invert>
inline uint32_t MultiplyAccumulate(uint32_t* a, const uint32_t* b, uint32_t c, const uint32_t* d,
                                   int words, uint32_t carryIn) {
    uint64_t carryLow = carryIn;
    uint64_t carryHigh = 0;
    int h = 0;
    if (words >= kSplitRow) {
        h = words / 2;
#if defined(__GNUC__)
#pragma GCC unroll 4
#endif
        for (int i = 0; i < h; ++i) {
            const uint32_t dl = Invert ? ~d[i] : d[i];
            const uint32_t dh = Invert ? ~d[h + i] : d[h + i];
            const uint64_t tl = (static_cast<uint64_t>(c) * dl + b[i]) + carryLow;
            const uint64_t th = (static_cast<uint64_t>(c) * dh + b[h + i]) + carryHigh;
            a[i] = static_cast<uint32_t>(tl);
            a[h + i] = static_cast<uint32_t>(th);
            carryLow = tl >> 32;
            carryHigh = th >> 32;
        }
        h *= 2;
    } else {
        for (; h < words; ++h) {
            const uint32_t di = Invert ? ~d[h] : d[h];
            const uint64_t t = (static_cast<uint64_t>(c) * di + b[h]) + carryLow;
            a[h] = static_cast<uint32_t>(t);
            carryLow = t >> 32;
        }
        return static_cast<uint32_t>(carryLow);
    }
    if (h < words) {  // odd length: the last word joins the high chain
        const uint32_t di = Invert ? ~d[h] : d[h];
        const uint64_t t = (static_cast<uint64_t>(c) * di + b[h]) + carryHigh;
        a[h] = static_cast<uint32_t>(t);
        carryHigh = t >> 32;
    }
    const int half = words / 2;
    return static_cast<uint32_t>(carryHigh) + Propagate(a + half, words - half, carryLow);
}

}  // namespace

void BnDecode(uint32_t* a, int words, const uint8_t* bytes, int len) {
    int pos = len;  // one past the next byte to take, counted from the front
    for (int i = 0; i < words; ++i) {
        uint32_t w = 0;
        for (unsigned shift = 0; shift < 32 && pos > 0; shift += 8) {
            w |= static_cast<uint32_t>(bytes[--pos]) << shift;
        }
        a[i] = w;
    }
}

void BnEncode(uint8_t* bytes, int len, const uint32_t* a, int words) {
    int pos = len;
    for (int i = 0; i < words && pos > 0; ++i) {
        uint32_t w = a[i];
        for (int k = 0; k < 4 && pos > 0; ++k) {
            bytes[--pos] = static_cast<uint8_t>(w);
            w >>= 8;
        }
    }
    while (pos > 0) bytes[--pos] = 0;
}

int BnCompare(const uint32_t* a, const uint32_t* b, int words) {
    for (int i = words - 1; i >= 0; --i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

int BnWords(const uint32_t* a, int words) {
    while (words > 0 && a[words - 1] == 0) --words;
    return words;
}

uint32_t BnAddMultiple(uint32_t* a, const uint32_t* b, uint32_t c, const uint32_t* d, int words) {
    return MultiplyAccumulate<false>(a, b, c, d, words, 0);
}

// b - c * d = b + c * ~d + c - c * 2^(32 * words): the same carry chain as the addition, and the
// borrow word is c minus the carry word of that sum.
uint32_t BnSubMultiple(uint32_t* a, const uint32_t* b, uint32_t c, const uint32_t* d, int words) {
    return c - MultiplyAccumulate<true>(a, b, c, d, words, c);
}

// b - c = b + ~c + 1 - 2^(32 * words), with two carry chains as in MultiplyAccumulate.
uint32_t BnSub(uint32_t* a, const uint32_t* b, const uint32_t* c, int words) {
    uint64_t carryLow = 1;
    uint64_t carryHigh = 0;
    const int half = words >= kSplitRow ? words / 2 : 0;
#if defined(__GNUC__)
#pragma GCC unroll 4
#endif
    for (int i = 0; i < half; ++i) {
        const uint64_t tl = static_cast<uint64_t>(b[i]) + static_cast<uint32_t>(~c[i]) + carryLow;
        const uint64_t th =
            static_cast<uint64_t>(b[half + i]) + static_cast<uint32_t>(~c[half + i]) + carryHigh;
        a[i] = static_cast<uint32_t>(tl);
        a[half + i] = static_cast<uint32_t>(th);
        carryLow = tl >> 32;
        carryHigh = th >> 32;
    }
    if (half == 0) {
        for (int i = 0; i < words; ++i) {
            const uint64_t t =
                static_cast<uint64_t>(b[i]) + static_cast<uint32_t>(~c[i]) + carryLow;
            a[i] = static_cast<uint32_t>(t);
            carryLow = t >> 32;
        }
        return static_cast<uint32_t>(1 - carryLow);
    }
    for (int i = 2 * half; i < words; ++i) {
        const uint64_t t = static_cast<uint64_t>(b[i]) + static_cast<uint32_t>(~c[i]) + carryHigh;
        a[i] = static_cast<uint32_t>(t);
        carryHigh = t >> 32;
    }
    const uint32_t carry =
        static_cast<uint32_t>(carryHigh) + Propagate(a + half, words - half, carryLow);
    return 1 - carry;
}

uint32_t BnShiftLeft(uint32_t* a, const uint32_t* b, unsigned bits, int words) {
    if (bits >= 32 || words <= 0) return 0;
    if (bits == 0) {
        Copy(a, b, words);
        return 0;
    }
    const uint32_t out = b[words - 1] >> (32 - bits);
    for (int i = words - 1; i > 0; --i) a[i] = (b[i] << bits) | (b[i - 1] >> (32 - bits));
    a[0] = b[0] << bits;
    return out;
}

uint32_t BnShiftRight(uint32_t* a, const uint32_t* b, unsigned bits, int words) {
    if (bits >= 32 || words <= 0) return 0;
    if (bits == 0) {
        Copy(a, b, words);
        return 0;
    }
    const uint32_t out = b[0] << (32 - bits);
    for (int i = 0; i + 1 < words; ++i) a[i] = (b[i] >> bits) | (b[i + 1] << (32 - bits));
    a[words - 1] = b[words - 1] >> bits;
    return out;
}

void BnMultiply(uint32_t* a, const uint32_t* b, const uint32_t* c, int words) {
    if (words <= 0) return;
    const int nb = BnWords(b, words);
    const int nc = BnWords(c, words);
    if (b == c && nb > 1) {
        Square(a, b, nb);
        Clear(a + 2 * nb, 2 * (words - nb));
        return;
    }
    Clear(a, 2 * words);
    for (int i = 0; i < nb; ++i) {
        if (b[i] != 0) a[i + nc] = BnAddMultiple(a + i, a + i, b[i], c, nc);
    }
}

void BnDivide(uint32_t* rem, uint32_t* quot, const uint32_t* c, int cWords, const uint32_t* d,
              int dWords) {
    if (cWords < 0 || cWords > BN_MAX_PRODUCT || dWords < 0 || dWords > BN_MAX_WORDS) return;
    const int dd = BnWords(d, dWords);
    if (dd == 0) return;
    const int cw = BnWords(c, cWords);

    // Normalise: the divisor's top word gets its top bit set; the dividend gains a word.
    uint32_t u[BN_MAX_PRODUCT + 1];
    uint32_t v[BN_MAX_WORDS];
    const unsigned shift = 32 - WordBits(d[dd - 1]);
    BnShiftLeft(v, d, shift, dd);
    Clear(u, BN_MAX_PRODUCT + 1);
    Copy(u, c, cw);
    u[cw] = BnShiftLeft(u, u, shift, cw);

    if (quot != nullptr) Clear(quot, cWords);
    const uint64_t vTop = v[dd - 1];
    for (int i = cw - dd; i >= 0; --i) {
        uint32_t* w = u + i;  // the window: dd + 1 words
        uint32_t q;
        if (vTop == 0xFFFFFFFFu) {
            q = w[dd];
        } else {
            const uint64_t top2 = (static_cast<uint64_t>(w[dd]) << 32) | w[dd - 1];
            q = static_cast<uint32_t>(top2 / (vTop + 1));
        }
        if (q != 0) w[dd] -= BnSubMultiple(w, w, q, v, dd);
        while (w[dd] != 0 || BnCompare(w, v, dd) >= 0) {
            ++q;
            w[dd] -= BnSub(w, w, v, dd);
        }
        if (quot != nullptr) quot[i] = q;
    }

    Clear(rem, dWords);
    BnShiftRight(rem, u, shift, dd);
}

void BnModMultiply(uint32_t* a, const uint32_t* b, const uint32_t* c, const uint32_t* d,
                   int words) {
    if (words <= 0 || words > BN_MAX_WORDS) return;
    uint32_t product[BN_MAX_PRODUCT];
    BnMultiply(product, b, c, words);
    BnDivide(a, nullptr, product, 2 * words, d, words);
}

void BnModExp(uint32_t* a, const uint32_t* b, const uint32_t* c, int cWords, const uint32_t* d,
              int words) {
    if (words <= 0 || words > BN_MAX_WORDS || BnWords(d, words) == 0) return;

    // Powers b^1, b^2, b^3; the last two are made the first time a group needs them.
    uint32_t power[4][BN_MAX_WORDS];
    bool made[4] = {false, true, false, false};
    Copy(power[1], b, words);

    uint32_t t[BN_MAX_WORDS];
    Clear(t, words);
    t[0] = 1;

    const int ew = BnWords(c, cWords);
    bool leading = true;  // still skipping the zero groups at the top of the top word
    for (int wi = ew - 1; wi >= 0; --wi) {
        const uint32_t word = c[wi];
        for (int g = 15; g >= 0; --g) {
            const unsigned group = (word >> (2 * g)) & 3u;
            if (leading && group == 0) continue;
            leading = false;
            BnModMultiply(t, t, t, d, words);
            BnModMultiply(t, t, t, d, words);
            if (group == 0) continue;
            if (!made[group]) {
                if (!made[2]) {
                    BnModMultiply(power[2], power[1], power[1], d, words);
                    made[2] = true;
                }
                if (group == 3) BnModMultiply(power[3], power[2], power[1], d, words);
                made[group] = true;
            }
            BnModMultiply(t, t, power[group], d, words);
        }
    }
    // A zero exponent leaves t = 1, which is reduced so that a modulus of 1 gives 0.
    if (ew == 0) BnDivide(t, nullptr, t, words, d, words);
    Copy(a, t, words);
}

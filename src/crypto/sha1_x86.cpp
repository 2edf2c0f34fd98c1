// SHA-1 compression on the x86 SHA extensions. The state is kept as two vectors: ABCD (A in
// the top lane) and E (top lane only). SHA1RNDS4 runs four steps on ABCD with the first
// step's word already increased by E; SHA1NEXTE derives the next group's E from the ABCD of
// four steps earlier (rotated by 30) and adds it to the next words; SHA1MSG1, XOR and SHA1MSG2
// extend the message schedule four words at a time (FIPS 180-1 and Intel's SHA extensions).
#include "crypto/sha1_x86.h"

#ifdef TK_SHA1_X86

#include <cpuid.h>
#include <immintrin.h>

#define TK_SHA_TARGET __attribute__((target("sha,sse4.1")))
#if defined(__i386__)
// 32-bit Windows callers keep the stack only 4-byte aligned; the 128-bit spills need 16.
#define TK_SHA_ENTRY TK_SHA_TARGET __attribute__((force_align_arg_pointer))
#else
#define TK_SHA_ENTRY TK_SHA_TARGET
#endif

namespace {

// Group g: steps 4g to 4g+3 on the words in m[g % 4]. `eThis` holds, for g = 0, E (top lane,
// other lanes zero) and otherwise the ABCD of the previous group's start; `eNext` receives this
// group's starting ABCD. While the group runs, the schedule moves ahead: the words of group g+1
// are completed (SHA1MSG2), those of g+2 gain w[t-8] (XOR) and those of g+3 get
// w[t-16] ^ w[t-14] (SHA1MSG1).
template <int g>
TK_SHA_TARGET inline void Groups(__m128i& abcd, __m128i& eThis, __m128i& eNext, __m128i* m) {
    if constexpr (g < 20) {
        const __m128i w = m[g & 3];
        if constexpr (g == 0) {
            eThis = _mm_add_epi32(eThis, w);
        } else {
            eThis = _mm_sha1nexte_epu32(eThis, w);
        }
        eNext = abcd;
        if constexpr (g >= 3 && g <= 18) m[(g + 1) & 3] = _mm_sha1msg2_epu32(m[(g + 1) & 3], w);
        abcd = _mm_sha1rnds4_epu32(abcd, eThis, g / 5);
        if constexpr (g >= 1 && g <= 16) m[(g + 3) & 3] = _mm_sha1msg1_epu32(m[(g + 3) & 3], w);
        if constexpr (g >= 2 && g <= 17) m[(g + 2) & 3] = _mm_xor_si128(m[(g + 2) & 3], w);
        Groups<g + 1>(abcd, eNext, eThis, m);
    }
}

}  // namespace

// CPUID directly: clang 14's __builtin_cpu_supports does not know "sha".
bool Sha1X86Supported() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    if ((c & bit_SSSE3) == 0 || (c & bit_SSE4_1) == 0) return false;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    return (b & bit_SHA) != 0;
}

TK_SHA_ENTRY void Sha1X86Blocks(uint32_t* state, const uint8_t* data, size_t blocks) {
    // Reverses all 16 bytes: each word becomes big-endian and w[0] lands in the top lane.
    const __m128i order = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
    __m128i abcd =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abcdStart = abcd;
        const __m128i eStart = e;
        __m128i m[4];
        for (int i = 0; i < 4; ++i) {
            m[i] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), order);
        }
        __m128i other = abcd;
        Groups<0>(abcd, e, other, m);
        // Group 19 left its starting ABCD in `e`: the final E is its A rotated by 30.
        e = _mm_sha1nexte_epu32(e, eStart);
        abcd = _mm_add_epi32(abcd, abcdStart);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e, 3));
}

#endif

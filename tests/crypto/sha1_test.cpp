/*
 * Checks a SHA-1 implementation against published digests and a reference function, on the
 * portable compression and on the SHA extensions. Digest() takes a message through init, updates
 * and final, and returns hex text, which most comparisons here use; other tests look straight into
 * the context fields. The choice of compression is a switch outside the context, shared by the
 * whole test program. Code here that forces the portable path therefore turns the switch back to
 * false before its test or scope ends, or the setting would leak into later tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/openssl_reference.h"
#include "crypto/sha1.h"

namespace {

std::string Hex(const uint8_t* d, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

// Digest of the message fed in pieces that end at the given offsets (then the rest).
std::string Digest(const uint8_t* data, size_t len, const std::vector<size_t>& cuts = {}) {
    Sha1Context ctx;
    Sha1Init(&ctx);
    size_t at = 0;
    // Offsets must ascend and stay within len, because cut - at is unsigned and would wrap. Cuts
    // {1, 2} on 3 bytes give pieces of 1, 1 and 1; a repeated offset gives an empty update.
    for (size_t cut : cuts) {
        Sha1Update(&ctx, data + at, cut - at);
        at = cut;
    }
    Sha1Update(&ctx, data + at, len - at);
    uint8_t out[SHA1_DIGEST_BYTES + 4];
    // Four guard bytes follow the digest. Filled with 0xA5 and compared after Sha1Final, they show
    // whether it wrote past SHA1_DIGEST_BYTES.
    std::memset(out, 0xA5, sizeof out);
    Sha1Final(out, &ctx);
    for (int i = SHA1_DIGEST_BYTES; i < SHA1_DIGEST_BYTES + 4; ++i) EXPECT_EQ(out[i], 0xA5);
    return Hex(out, SHA1_DIGEST_BYTES);
}

std::string Digest(const std::string& s, const std::vector<size_t>& cuts = {}) {
    return Digest(reinterpret_cast<const uint8_t*>(s.data()), s.size(), cuts);
}

std::string Reference(const uint8_t* data, size_t len) {
    const Bytes d = RefSha1(data, len);
    return Hex(d.data(), d.size());
}

// Random message lengths and the offsets where its pieces end, in order.
struct Pieces {
    Bytes data;
    std::vector<size_t> cuts;
};

Pieces RandomPieces(std::mt19937& rng) {
    Pieces p;
    const size_t len = rng() % 2001;
    p.data = RandomBytes(rng, len);
    const int pieces = static_cast<int>(rng() % 6);
    // Up to five cuts, so one to six pieces. The modulus is len + 1 so that a cut can fall at the
    // very end and leave an empty last piece. Sorting afterwards gives Digest() the ascending
    // offsets it needs.
    for (int i = 0; i < pieces; ++i) p.cuts.push_back(len == 0 ? 0 : rng() % (len + 1));
    std::sort(p.cuts.begin(), p.cuts.end());
    return p;
}

enum class Path { kPortable, kShaExtensions };

// Runs each test once with the portable compression and once with the SHA extensions (skipped
// on a processor without them).
class Sha1OnEachPath : public testing::TestWithParam<Path> {
   protected:
    void SetUp() override {
        if (GetParam() == Path::kPortable) {
            Sha1ForcePortableForTests(true);
        } else if (!Sha1UsesShaExtensions()) {
            GTEST_SKIP() << "this processor has no SHA extensions";
        }
    }
    // googletest calls TearDown even when SetUp skipped or the body failed, so the switch is off
    // again for whichever test comes next.
    void TearDown() override { Sha1ForcePortableForTests(false); }
};

// Turns the SHA extensions off for one scope.
struct PortableOnly {
    PortableOnly() { Sha1ForcePortableForTests(true); }
    ~PortableOnly() { Sha1ForcePortableForTests(false); }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Paths, Sha1OnEachPath,
                         testing::Values(Path::kPortable, Path::kShaExtensions),
                         [](const testing::TestParamInfo<Path>& info) {
                             // The text becomes the last part of the test's name, where googletest
                             // accepts only letters, digits and underscores.
                             return info.param == Path::kPortable ? "Portable" : "ShaExtensions";
                         });

TEST_P(Sha1OnEachPath, GivesThePublishedDigestsOfTheStandardMessages) {
    struct Case {
        std::string message;
        const char* digest;
    } cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    // A mismatch prints the message size, which tells the cases apart without printing a million
    // letters.
    for (const Case& c : cases) EXPECT_EQ(Digest(c.message), c.digest) << c.message.size();
}

TEST_P(Sha1OnEachPath, AbcFedOneByteAtATimeGivesThePublishedDigest) {
    EXPECT_EQ(Digest("abc", {1, 2}), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1, EmptyUpdatesAndNullPointersAddNothing) {
    // The pieces are 0, 0, 1, 0, 2 and 0 bytes long, so empty updates come before, between and
    // after the real data.
    EXPECT_EQ(Digest("abc", {0, 0, 1, 1, 3}), "a9993e364706816aba3e25717850c26c9cd0d89d");

    Sha1Context ctx;
    Sha1Init(&ctx);
    Sha1Update(&ctx, nullptr, 5);
    Sha1Update(&ctx, reinterpret_cast<const uint8_t*>("abc"), 3);
    Sha1Update(nullptr, reinterpret_cast<const uint8_t*>("abc"), 3);
    // A null output must leave the context usable: the second Sha1Final below still has to produce
    // the digest of "abc", without the five bytes announced with a null pointer.
    Sha1Final(nullptr, &ctx);
    Sha1Init(nullptr);
    uint8_t out[SHA1_DIGEST_BYTES];
    Sha1Final(out, &ctx);
    EXPECT_EQ(Hex(out, sizeof out), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST_P(Sha1OnEachPath, MessagesAroundTheBlockAndPaddingBoundariesMatchTheReference) {
    // 55 bytes leave room for the length in the last block; 56 to 63 need a second one.
    std::mt19937 rng(55);
    const Bytes data = RandomBytes(rng, 300);
    // A message takes one 0x80 byte and an 8-byte length, so 55 + 1 + 8 = 64 just fits. 119 and
    // 183 are the same edge one and two blocks later, with 120 and 184 just past it.
    for (size_t len : {1, 54, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 183, 184, 192}) {
        EXPECT_EQ(Digest(data.data(), len), Reference(data.data(), len)) << len;
    }
}

TEST_P(Sha1OnEachPath, RandomMessagesInRandomPiecesMatchTheReference) {
    // A fixed seed makes a failing round come back on the next run.
    std::mt19937 rng(180);
    for (int round = 0; round < 400; ++round) {
        const Pieces p = RandomPieces(rng);
        EXPECT_EQ(Digest(p.data.data(), p.data.size(), p.cuts),
                  Reference(p.data.data(), p.data.size()))
            << p.data.size();
    }
}

TEST(Sha1, InitSetsTheChainingValuesAndTheBitCountCarriesIntoTheHighWord) {
    Sha1Context ctx;
    // Junk in the context beforehand means the zero bit counts checked below can only come from
    // Sha1Init.
    std::memset(&ctx, 0xEE, sizeof ctx);
    Sha1Init(&ctx);
    const uint32_t initial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    EXPECT_EQ(std::memcmp(ctx.adwState, initial, sizeof initial), 0);
    EXPECT_EQ(ctx.dwBitsLow, 0u);
    EXPECT_EQ(ctx.dwBitsHigh, 0u);
    EXPECT_NE(ctx.bSwap, 0);  // the test hosts are little-endian

    const uint8_t bytes[10] = {};
    Sha1Update(&ctx, bytes, 10);
    EXPECT_EQ(ctx.dwBitsLow, 80u);
    // Overwriting the count reaches the carry without hashing half a gigabyte. Two more bytes add
    // 16 bits: 0xFFFFFFF8 + 16 = 0x100000008, so the low word holds 8 and the high word 1.
    ctx.dwBitsLow = 0xFFFFFFF8u;  // one byte short of 2^29 bytes
    Sha1Update(&ctx, bytes, 2);
    EXPECT_EQ(ctx.dwBitsLow, 8u);
    EXPECT_EQ(ctx.dwBitsHigh, 1u);
}

TEST(Sha1, TheShaExtensionsServeWhereTheProcessorHasThemUnlessTheTestsTurnThemOff) {
#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    // The expected answer comes from the compiler's own processor query, and both features must be
    // present. With other compilers or processors only the forced-off half of the test runs.
    const bool sha = __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1");
    EXPECT_EQ(Sha1UsesShaExtensions(), sha);
#endif
    {
        PortableOnly portable;
        EXPECT_FALSE(Sha1UsesShaExtensions());
    }
}

TEST(Sha1, BothPathsLeaveTheSameContextAfterEveryPieceAndSwitchingBetweenThemKeepsTheDigest) {
    std::mt19937 rng(1801);
    for (int round = 0; round < 200; ++round) {
        const Pieces p = RandomPieces(rng);
        std::vector<size_t> ends = p.cuts;
        // With the full length as the last end, the loop feeds the whole message and Sha1Final
        // adds no data of its own.
        ends.push_back(p.data.size());
        Sha1Context portable;
        Sha1Context fast;
        Sha1Context mixed;
        Sha1Init(&portable);
        Sha1Init(&fast);
        Sha1Init(&mixed);
        size_t at = 0;
        for (size_t end : ends) {
            const uint8_t* piece = p.data.data() + at;
            {
                // The guard lives only for this inner block, so the update of fast below runs with
                // the switch off. Without SHA extensions both take the portable path and the
                // comparison still has to hold.
                PortableOnly only;
                Sha1Update(&portable, piece, end - at);
            }
            Sha1Update(&fast, piece, end - at);
            // A draw for each piece lets mixed change path in the middle of a message, even with a
            // block partly filled.
            Sha1ForcePortableForTests(rng() % 2 == 0);
            Sha1Update(&mixed, piece, end - at);
            Sha1ForcePortableForTests(false);
            at = end;
            for (const Sha1Context* other : {&fast, &mixed}) {
                EXPECT_EQ(std::memcmp(portable.adwState, other->adwState, sizeof portable.adwState),
                          0);
                EXPECT_EQ(portable.dwBitsLow, other->dwBitsLow);
                EXPECT_EQ(portable.dwBitsHigh, other->dwBitsHigh);
                EXPECT_EQ(std::memcmp(portable.abBlock, other->abBlock, SHA1_BLOCK_BYTES), 0)
                    << end;
            }
        }
        uint8_t digests[3][SHA1_DIGEST_BYTES];
        {
            PortableOnly only;
            Sha1Final(digests[0], &portable);
        }
        Sha1Final(digests[1], &fast);
        Sha1ForcePortableForTests(rng() % 2 == 0);
        Sha1Final(digests[2], &mixed);
        Sha1ForcePortableForTests(false);
        const std::string expected = Reference(p.data.data(), p.data.size());
        for (const auto& d : digests) EXPECT_EQ(Hex(d, SHA1_DIGEST_BYTES), expected);
    }
}

TEST(Sha1, WholeBlocksLeaveTheLastOfThemInTheBlockBuffer) {
    std::mt19937 rng(64);
    const Bytes data = RandomBytes(rng, 5 * SHA1_BLOCK_BYTES + 7);
    Sha1Context ctx;
    Sha1Init(&ctx);
    Sha1Update(&ctx, data.data(), 3);
    // The 3 bytes already buffered take 61 more to complete a block; four whole blocks (256 bytes)
    // follow and 7 bytes remain: 61 + 256 + 7 = 324.
    Sha1Update(&ctx, data.data() + 3, data.size() - 3);
    // The rest (7 bytes) in front, then the tail of the fifth block.
    EXPECT_EQ(std::memcmp(ctx.abBlock, data.data() + 5 * SHA1_BLOCK_BYTES, 7), 0);
    EXPECT_EQ(
        std::memcmp(ctx.abBlock + 7, data.data() + 4 * SHA1_BLOCK_BYTES + 7, SHA1_BLOCK_BYTES - 7),
        0);
}

TEST(Sha1, AContextWithoutTheByteOrderFlagGetsTheSameDigestOnBothPaths) {
    // The SHA extensions read words big-endian only; such a context is compressed portably.
    const std::string message(300, 'x');
    std::string digests[2];
    for (int path = 0; path < 2; ++path) {
        Sha1ForcePortableForTests(path == 0);
        Sha1Context ctx;
        Sha1Init(&ctx);
        // Cleared after Sha1Init, which sets the flag; before it, the change would be lost.
        ctx.bSwap = 0;
        Sha1Update(&ctx, reinterpret_cast<const uint8_t*>(message.data()), message.size());
        uint8_t out[SHA1_DIGEST_BYTES];
        Sha1Final(out, &ctx);
        digests[path] = Hex(out, sizeof out);
    }
    Sha1ForcePortableForTests(false);
    EXPECT_EQ(digests[0], digests[1]);
    // The digest must also differ from the ordinary one; otherwise equal results could just mean
    // that the flag was ignored.
    EXPECT_NE(digests[0], Digest(message));
}

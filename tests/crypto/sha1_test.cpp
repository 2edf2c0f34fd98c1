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
    for (size_t cut : cuts) {
        Sha1Update(&ctx, data + at, cut - at);
        at = cut;
    }
    Sha1Update(&ctx, data + at, len - at);
    uint8_t out[SHA1_DIGEST_BYTES + 4];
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

}  // namespace

TEST(Sha1, GivesThePublishedDigestsOfTheStandardMessages) {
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
    for (const Case& c : cases) EXPECT_EQ(Digest(c.message), c.digest) << c.message.size();
}

TEST(Sha1, AbcFedOneByteAtATimeGivesThePublishedDigest) {
    EXPECT_EQ(Digest("abc", {1, 2}), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1, EmptyUpdatesAndNullPointersAddNothing) {
    EXPECT_EQ(Digest("abc", {0, 0, 1, 1, 3}), "a9993e364706816aba3e25717850c26c9cd0d89d");

    Sha1Context ctx;
    Sha1Init(&ctx);
    Sha1Update(&ctx, nullptr, 5);
    Sha1Update(&ctx, reinterpret_cast<const uint8_t*>("abc"), 3);
    Sha1Update(nullptr, reinterpret_cast<const uint8_t*>("abc"), 3);
    Sha1Final(nullptr, &ctx);
    Sha1Init(nullptr);
    uint8_t out[SHA1_DIGEST_BYTES];
    Sha1Final(out, &ctx);
    EXPECT_EQ(Hex(out, sizeof out), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1, MessagesAroundTheBlockAndPaddingBoundariesMatchTheReference) {
    // 55 bytes leave room for the length in the last block; 56 to 63 need a second one.
    std::mt19937 rng(55);
    const Bytes data = RandomBytes(rng, 300);
    for (size_t len : {1, 54, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 183, 184, 192}) {
        EXPECT_EQ(Digest(data.data(), len), Reference(data.data(), len)) << len;
    }
}

TEST(Sha1, RandomMessagesInRandomPiecesMatchTheReference) {
    std::mt19937 rng(180);
    for (int round = 0; round < 400; ++round) {
        const size_t len = rng() % 2001;
        const Bytes data = RandomBytes(rng, len);
        std::vector<size_t> cuts;
        const int pieces = static_cast<int>(rng() % 6);
        for (int i = 0; i < pieces; ++i) cuts.push_back(len == 0 ? 0 : rng() % (len + 1));
        std::sort(cuts.begin(), cuts.end());
        EXPECT_EQ(Digest(data.data(), len, cuts), Reference(data.data(), len)) << len;
    }
}

TEST(Sha1, InitSetsTheChainingValuesAndTheBitCountCarriesIntoTheHighWord) {
    Sha1Context ctx;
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
    ctx.dwBitsLow = 0xFFFFFFF8u;  // one byte short of 2^29 bytes
    Sha1Update(&ctx, bytes, 2);
    EXPECT_EQ(ctx.dwBitsLow, 8u);
    EXPECT_EQ(ctx.dwBitsHigh, 1u);
}

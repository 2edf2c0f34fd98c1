/*
 * These tests check unsigned arithmetic on arrays of 32-bit words, lowest word first, in three
 * ways: against hand-worked values, against OpenSSL and against plain carry loops. Random operands
 * pass to and from OpenSSL through ToBn and FromBn, which themselves use BnEncode and BnDecode.
 * The codec therefore has fixed-value tests of its own, and a fault there can also show up as
 * failures in the arithmetic tests. The generators have fixed seeds, so a failing round can be
 * repeated.
 */
#include <gtest/gtest.h>

#include <openssl/bn.h>

#include <random>
#include <vector>

#include "crypto/bignum.h"
#include "crypto/openssl_reference.h"

namespace {

using Words = std::vector<uint32_t>;

Words RandomWords(std::mt19937& rng, int n) {
    Words w(static_cast<size_t>(n));
    for (uint32_t& x : w) x = rng();
    return w;
}

// BnEncode writes big-endian bytes, the order BN_bin2bn reads. The caller owns the returned number
// and must free it with BN_free.
BIGNUM* ToBn(const Words& w) {
    Bytes b(w.size() * 4);
    BnEncode(b.data(), static_cast<int>(b.size()), w.data(), static_cast<int>(w.size()));
    return BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr);
}

// Padding to 4 * n bytes gives exactly n words, with zeros at the top, so results compare directly
// with fixed-size arrays. The value must fit in n words, as the return code of BN_bn2binpad is not
// looked at.
Words FromBn(const BIGNUM* bn, int n) {
    Bytes b(static_cast<size_t>(n) * 4);
    BN_bn2binpad(bn, b.data(), static_cast<int>(b.size()));
    Words w(static_cast<size_t>(n));
    BnDecode(w.data(), n, b.data(), static_cast<int>(b.size()));
    return w;
}

}  // namespace

TEST(BnCodec, DecodingFillsWordsFromTheEndAndDropsBytesBeyondTheCapacity) {
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    // The nonzero fill shows that words above the decoded value are cleared rather than left
    // alone.
    uint32_t w[3] = {9, 9, 9};
    BnDecode(w, 3, bytes, 6);
    EXPECT_EQ(w[0], 0x03040506u);
    EXPECT_EQ(w[1], 0x0102u);
    EXPECT_EQ(w[2], 0u);
    BnDecode(w, 1, bytes, 6);  // 01 02 dropped from the front
    EXPECT_EQ(w[0], 0x03040506u);
}

TEST(BnCodec, EncodingZeroFillsTheFrontAndDropsWordsThatDoNotFit) {
    const uint32_t w[2] = {0x0A0B0C0Du, 0x01020304u};
    uint8_t out[10];
    BnEncode(out, 10, w, 2);
    const uint8_t full[10] = {0, 0, 1, 2, 3, 4, 0x0A, 0x0B, 0x0C, 0x0D};
    EXPECT_EQ(Bytes(out, out + 10), Bytes(full, full + 10));
    // Three bytes have room for the low end of word 0 only: 0A and the whole of word 1 are dropped
    // from the front.
    BnEncode(out, 3, w, 2);
    const uint8_t cut[3] = {0x0B, 0x0C, 0x0D};
    EXPECT_EQ(Bytes(out, out + 3), Bytes(cut, cut + 3));
}

TEST(BnCompareAndWords, CompareFromTheTopAndCountSignificantWords) {
    const uint32_t a[3] = {5, 0, 7};
    const uint32_t b[3] = {6, 0, 7};
    const uint32_t z[3] = {0, 0, 0};
    // Words 2 and 1 are equal, so the comparison is decided by word 0, where 5 is less than 6.
    EXPECT_EQ(BnCompare(a, b, 3), -1);
    EXPECT_EQ(BnCompare(b, a, 3), 1);
    EXPECT_EQ(BnCompare(a, a, 3), 0);
    EXPECT_EQ(BnCompare(a, b, 0), 0);
    EXPECT_EQ(BnWords(a, 3), 3);
    // Within the first two words, 5 and 0, the upper one is zero, so one significant word remains.
    EXPECT_EQ(BnWords(a, 2), 1);
    EXPECT_EQ(BnWords(z, 3), 0);
}

TEST(BnWordOps, AddSubtractAndShiftReturnTheirCarryBorrowAndOutBits) {
    const uint32_t ones[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    const uint32_t one[2] = {1, 0};
    uint32_t r[2];
    // ones + 0xFFFFFFFF * ones = 2^32 * ones: carry word FFFFFFFF, words 0, FFFFFFFF.
    EXPECT_EQ(BnAddMultiple(r, ones, 0xFFFFFFFFu, ones, 2), 0xFFFFFFFFu);
    EXPECT_EQ(r[0], 0u);
    EXPECT_EQ(r[1], 0xFFFFFFFFu);
    // 1 - 2 * ones = 1 - (2^65 - 2) = 3 - 2^65: borrow word 2, words 3, 0.
    EXPECT_EQ(BnSubMultiple(r, one, 2, ones, 2), 2u);
    EXPECT_EQ(r[0], 3u);
    EXPECT_EQ(r[1], 0u);
    // 1 - (2^64 - 1) = 2 - 2^64: borrow 1, words 2, 0.
    EXPECT_EQ(BnSub(r, one, ones, 2), 1u);
    EXPECT_EQ(r[0], 2u);
    EXPECT_EQ(r[1], 0u);

    uint32_t s[2] = {0x80000001u, 0x40000000u};
    // The top two bits of word 0 are 10, so 2 moves into word 1. The top two bits of word 1 are
    // 01, so 1 is returned.
    EXPECT_EQ(BnShiftLeft(s, s, 2, 2), 1u);
    EXPECT_EQ(s[0], 4u);
    EXPECT_EQ(s[1], 2u);
    // The bits shifted out come back at the top of the returned word: the low three bits of 4 are
    // 100, giving 80000000. The 2 from word 1 becomes 40000000 in word 0.
    EXPECT_EQ(BnShiftRight(s, s, 3, 2), 0x80000000u);
    EXPECT_EQ(s[0], 0x40000000u);
    EXPECT_EQ(s[1], 0u);
    s[0] = 7;
    // Shift counts of 32 and 40 return 0 and leave the words as they are when shifting in place.
    EXPECT_EQ(BnShiftLeft(s, s, 32, 2), 0u);
    EXPECT_EQ(BnShiftRight(s, s, 40, 2), 0u);
    EXPECT_EQ(s[0], 7u);
}

TEST(BnMultiplyAndDivide, ProductsQuotientsAndRemaindersMatchTheReference) {
    std::mt19937 rng(63);
    BN_CTX* ctx = BN_CTX_new();
    for (int round = 0; round < 400; ++round) {
        const int n = 1 + static_cast<int>(rng() % BN_MAX_WORDS);
        Words b = RandomWords(rng, n);
        // Every fourth round is a square, and the multiplication then gets the same pointer for
        // both factors.
        Words c = (round % 4 == 0) ? b : RandomWords(rng, n);
        Words d = RandomWords(rng, n);
        const int dd = 1 + static_cast<int>(rng() % n);
        // Clearing the words above dd gives divisors shorter than the n words passed, so the
        // division has to find the real length itself.
        for (int i = dd; i < n; ++i) d[static_cast<size_t>(i)] = 0;
        if (round % 5 == 0) d[static_cast<size_t>(dd - 1)] = 0xFFFFFFFFu;  // top word all ones
        if (round % 7 == 0) d[static_cast<size_t>(dd - 1)] = 1;            // largest shift
        // Word dd - 1 must not be zero, otherwise the divisor could be shorter than dd or zero
        // altogether.
        if (d[static_cast<size_t>(dd - 1)] == 0) d[static_cast<size_t>(dd - 1)] = 3;

        Words prod(static_cast<size_t>(2 * n));
        BnMultiply(prod.data(), b.data(), round % 4 == 0 ? b.data() : c.data(), n);
        BIGNUM* bb = ToBn(b);
        BIGNUM* bc = ToBn(c);
        BIGNUM* bd = ToBn(d);
        BIGNUM* bp = BN_new();
        BN_mul(bp, bb, bc, ctx);
        ASSERT_EQ(prod, FromBn(bp, 2 * n)) << "n " << n;

        // The fill exposes result words that the division fails to write, because the comparison
        // below covers the full width including leading zero words.
        Words quot(static_cast<size_t>(2 * n), 0xEEEEEEEEu);
        Words rem(static_cast<size_t>(n), 0xEEEEEEEEu);
        BnDivide(rem.data(), quot.data(), prod.data(), 2 * n, d.data(), n);
        BIGNUM* bq = BN_new();
        BIGNUM* br = BN_new();
        BN_div(bq, br, bp, bd, ctx);
        EXPECT_EQ(quot, FromBn(bq, 2 * n)) << "n " << n << " dd " << dd;
        EXPECT_EQ(rem, FromBn(br, n)) << "n " << n << " dd " << dd;

        Words mm(static_cast<size_t>(n));
        // The operands are those of the product and division above, so the result must equal the
        // remainder already compared with OpenSSL.
        BnModMultiply(mm.data(), b.data(), c.data(), d.data(), n);
        EXPECT_EQ(mm, rem);
        for (BIGNUM* x : {bb, bc, bd, bp, bq, br}) BN_free(x);
    }
    BN_CTX_free(ctx);
}

TEST(BnMultiplyAndDivide, ADividendShorterThanTheDivisorIsItsOwnRemainder) {
    const uint32_t c[2] = {12345, 0};
    // The divisor is 2^32 + 1, larger than 12345 although both arrays have two words.
    const uint32_t d[2] = {1, 1};
    uint32_t rem[2] = {9, 9};
    uint32_t quot[2] = {9, 9};
    BnDivide(rem, quot, c, 2, d, 2);
    EXPECT_EQ(rem[0], 12345u);
    EXPECT_EQ(rem[1], 0u);
    EXPECT_EQ(quot[0], 0u);
    EXPECT_EQ(quot[1], 0u);
}

TEST(BnMultiplyAndDivide, AZeroDivisorComputesNothing) {
    const uint32_t c[2] = {1, 2};
    const uint32_t d[2] = {0, 0};
    uint32_t rem[2] = {9, 9};
    // The quotient pointer may be null when just the remainder is wanted. With a zero divisor the
    // remainder keeps its old 9s.
    BnDivide(rem, nullptr, c, 2, d, 2);
    EXPECT_EQ(rem[0], 9u);
    EXPECT_EQ(rem[1], 9u);
}

TEST(BnModExp, TheResultMayOverwriteTheBase) {
    std::mt19937 rng(17);
    Words b = RandomWords(rng, 8);
    Words d = RandomWords(rng, 8);
    // Setting the top bit keeps the modulus nonzero and eight full words long. The base is not
    // reduced first and may be larger than the modulus.
    d[7] |= 0x80000000u;
    const Words e = {0x10001u};
    Bytes bb(32), db(32);
    BnEncode(bb.data(), 32, b.data(), 8);
    BnEncode(db.data(), 32, d.data(), 8);
    // The reference must be computed from bytes saved before BnModExp, which overwrites b.
    const Bytes expected = RefModExp(bb, {0x01, 0x00, 0x01}, db);
    BnModExp(b.data(), b.data(), e.data(), 1, d.data(), 8);
    Bytes got(32);
    BnEncode(got.data(), 32, b.data(), 8);
    EXPECT_EQ(got, expected);
}

namespace {

// Plain one-chain versions of the row operations, to check the split-chain ones against.
uint32_t PlainAddMultiple(Words& a, const Words& b, uint32_t c, const Words& d) {
    uint64_t carry = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // The sum cannot overflow: at most (2^32 - 1)^2 + 2 * (2^32 - 1) = 2^64 - 1.
        const uint64_t t = static_cast<uint64_t>(c) * d[i] + b[i] + carry;
        a[i] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    return static_cast<uint32_t>(carry);
}

uint32_t PlainSubMultiple(Words& a, const Words& b, uint32_t c, const Words& d) {
    uint64_t borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const uint64_t p = static_cast<uint64_t>(c) * d[i] + borrow;
        const uint32_t r = b[i] - static_cast<uint32_t>(p);
        // The difference is larger than b[i] exactly when the subtraction wrapped, which adds one
        // to the high half of the product.
        borrow = (p >> 32) + (r > b[i] ? 1 : 0);
        a[i] = r;
    }
    return static_cast<uint32_t>(borrow);
}

uint32_t PlainSub(Words& a, const Words& b, const Words& c) {
    uint32_t borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const uint64_t t = static_cast<uint64_t>(b[i]) - c[i] - borrow;
        a[i] = static_cast<uint32_t>(t);
        // A negative difference wraps to a value with bit 63 set: 0 - 1 gives 2^64 - 1 and so a
        // borrow of 1.
        borrow = static_cast<uint32_t>(t >> 63);
    }
    return borrow;
}

// Random words, all ones or all zeros: the last two make carries run through whole rows.
Words Pattern(std::mt19937& rng, int n, int kind) {
    if (kind == 0) return RandomWords(rng, n);
    return Words(static_cast<size_t>(n), kind == 1 ? 0xFFFFFFFFu : 0u);
}

}  // namespace

TEST(BnWordOps, RowOperationsOfEveryLengthMatchAPlainCarryChain) {
    std::mt19937 rng(32);
    for (int n = 0; n <= BN_MAX_PRODUCT; ++n) {
        // The 27 rounds combine three patterns of b, three of d and three kinds of multiplier.
        // Round 13 has b all ones (13 % 3 = 1), d all ones (4 % 3 = 1) and multiplier 1 (13 / 9 =
        // 1).
        for (int round = 0; round < 27; ++round) {
            const Words b = Pattern(rng, n, round % 3);
            const Words d = Pattern(rng, n, (round / 3) % 3);
            const uint32_t c = (round / 9) == 0 ? 0xFFFFFFFFu : (round / 9 == 1 ? 1u : rng());
            Words want(static_cast<size_t>(n)), got(static_cast<size_t>(n));
            const int len = static_cast<int>(n);

            uint32_t w = PlainAddMultiple(want, b, c, d);
            EXPECT_EQ(BnAddMultiple(got.data(), b.data(), c, d.data(), len), w) << n;
            EXPECT_EQ(got, want) << "add-multiple " << n;

            w = PlainSubMultiple(want, b, c, d);
            EXPECT_EQ(BnSubMultiple(got.data(), b.data(), c, d.data(), len), w) << n;
            EXPECT_EQ(got, want) << "sub-multiple " << n;

            w = PlainSub(want, b, d);
            got = b;  // in place
            EXPECT_EQ(BnSub(got.data(), got.data(), d.data(), len), w) << n;
            EXPECT_EQ(got, want) << "sub " << n;
        }
    }
}

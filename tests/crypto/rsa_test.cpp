/*
 * These tests run iRsaPublic, which raises a big-endian input to an exponent modulo a modulus and
 * fills an output as long as the modulus. RandomModulus and RandomBelow supply operands that keep
 * the input below the modulus, as the function demands. RunRsa makes the call and guards the bytes
 * behind the output, and ExpectSameAsReference compares the result with OpenSSL. The remaining
 * tests use worked values, a shared input and output buffer, and arguments that must be refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "crypto/openssl_reference.h"
#include "crypto/rsa.h"

namespace {

const uint8_t kCanary = 0xA5;

// A random modulus of `len` bytes; `leadingZeros` front bytes are zero, the rest random with a
// non-zero first significant byte. The value is never zero.
Bytes RandomModulus(std::mt19937& rng, size_t len, size_t leadingZeros, bool odd) {
    Bytes m = RandomBytes(rng, len);
    for (size_t i = 0; i < leadingZeros && i < len; ++i) m[i] = 0;
    if (leadingZeros < len && m[leadingZeros] == 0) m[leadingZeros] = 1;
    if (odd)
        m[len - 1] |= 1;
    else
        m[len - 1] &= 0xFE;
    // Clearing the low bit can leave nothing: a one-byte modulus of 01 becomes 00 and is then
    // replaced by 2, which is still even.
    bool zero = true;
    for (uint8_t b : m) zero = zero && b == 0;
    if (zero) m[len - 1] = 2;
    return m;
}

// A random value below m (m.size() bytes).
Bytes RandomBelow(std::mt19937& rng, const Bytes& m) {
    // Draws are repeated until one is below m. A zero modulus would loop forever, since no value
    // lies below it. Because the bytes are big-endian and of equal length, memcmp orders them by
    // value.
    for (;;) {
        Bytes x = RandomBytes(rng, m.size());
        // Trim to the modulus' significant bytes so that about half of the draws succeed.
        size_t lead = 0;
        while (lead < m.size() && m[lead] == 0) x[lead++] = 0;
        // The mask keeps as many bits as the leading modulus byte has. For 05, clz of the 32-bit
        // value is 29, 29 % 8 = 5 and FF >> 5 = 07, so the byte is drawn from 0 to 7.
        if (lead < m.size()) x[lead] &= static_cast<uint8_t>(0xFF >> __builtin_clz(m[lead]) % 8);
        if (std::memcmp(x.data(), m.data(), m.size()) < 0) return x;
    }
}

Bytes MinusOne(Bytes m) {
    // The test sees the byte before the decrement, so a zero byte turns into FF and the borrow
    // moves on to the front: 01 00 becomes 00 FF. A zero input would wrap to all FF.
    for (size_t i = m.size(); i-- > 0;) {
        if (m[i]-- != 0) break;
    }
    return m;
}

Bytes Small(size_t len, uint8_t value) {
    Bytes x(len, 0);
    // The length must be at least 1, because the value goes into the last byte.
    x[len - 1] = value;
    return x;
}

// Runs iRsaPublic into a canary-filled buffer; checks nothing is written past modulus length.
Bytes RunRsa(const Bytes& x, const Bytes& m, const Bytes& e, int16_t* rc) {
    std::vector<uint8_t> out(m.size() + 16, kCanary);
    *rc = iRsaPublic(x.data(), m.data(), static_cast<uint16_t>(m.size()), e.data(),
                     static_cast<uint16_t>(e.size()), out.data());
    for (size_t i = m.size(); i < out.size(); ++i) EXPECT_EQ(out[i], kCanary) << "byte " << i;
    // The guard bytes are cut off so that the result can be compared with a value of modulus
    // length.
    out.resize(m.size());
    return out;
}

void ExpectSameAsReference(const Bytes& x, const Bytes& m, const Bytes& e) {
    int16_t rc = 1;
    const Bytes got = RunRsa(x, m, e, &rc);
    // A failed ASSERT leaves just this helper, so the calling test goes on with its next operands.
    ASSERT_EQ(rc, 0) << "modulus " << m.size() << " bytes";
    EXPECT_EQ(got, RefModExp(x, e, m))
        << "modulus " << m.size() << " bytes, exponent " << e.size() << " bytes";
}

}  // namespace

TEST(RsaPublic, AgreesWithTheReferenceForEveryModulusLengthAndTheUsualExponents) {
    std::mt19937 rng(20261222);
    const Bytes e3 = {0x03};
    const Bytes e65537 = {0x01, 0x00, 0x01};
    for (size_t len = 1; len <= RSA_MAX_BYTES; ++len) {
        // Odd lengths get odd moduli and even lengths even ones, so both kinds are covered.
        const Bytes m = RandomModulus(rng, len, 0, len % 2 == 1);
        for (const Bytes* e : {&e3, &e65537}) {
            // An exponent longer than the modulus is refused with -1, so 65537 with its three
            // bytes is skipped for moduli of one and two bytes.
            if (e->size() > len) continue;
            ExpectSameAsReference(RandomBelow(rng, m), m, *e);
            ExpectSameAsReference(MinusOne(m), m, *e);
            ExpectSameAsReference(Small(len, 0), m, *e);
            // For a modulus of 1 the input 1 would not be below it and would be refused.
            if (m != Small(len, 1)) ExpectSameAsReference(Small(len, 1), m, *e);
        }
    }
}

TEST(RsaPublic, AgreesWithTheReferenceForRandomExponentsUpToTheModulusLength) {
    std::mt19937 rng(7);
    for (int round = 0; round < 120; ++round) {
        const size_t len = 1 + rng() % RSA_MAX_BYTES;
        const Bytes m = RandomModulus(rng, len, 0, rng() % 2 == 0);
        // The exponent has 1 to len bytes, the longest being as long as the modulus. Its bytes are
        // unrestricted, so it may start with zeros.
        const size_t elen = 1 + rng() % len;
        ExpectSameAsReference(RandomBelow(rng, m), m, RandomBytes(rng, elen));
    }
}

TEST(RsaPublic, AgreesWithTheReferenceForModuliWithLeadingZeroBytes) {
    std::mt19937 rng(11);
    for (int round = 0; round < 60; ++round) {
        const size_t len = 2 + rng() % (RSA_MAX_BYTES - 1);
        // At most len - 1 bytes are zeroed, which leaves at least one significant byte.
        const size_t zeros = 1 + rng() % (len - 1);
        const Bytes m = RandomModulus(rng, len, zeros, true);
        ExpectSameAsReference(RandomBelow(rng, m), m, {0x01, 0x00, 0x01});
        ExpectSameAsReference(MinusOne(m), m, RandomBytes(rng, 1 + rng() % len));
    }
}

TEST(RsaPublic, AFullLengthModulusWithExponentsThreeAnd65537MatchesTheReference) {
    std::mt19937 rng(248);
    for (int round = 0; round < 8; ++round) {
        Bytes m = RandomModulus(rng, RSA_MAX_BYTES, 0, true);
        m[0] |= 0x80;
        const Bytes x = RandomBelow(rng, m);
        ExpectSameAsReference(x, m, {0x03});
        ExpectSameAsReference(x, m, {0x01, 0x00, 0x01});
        ExpectSameAsReference(x, m, {0x00, 0x00, 0x03});  // leading zero bytes of the exponent
    }
}

TEST(RsaPublic, ASmallResultIsZeroFilledAtTheFrontToTheModulusLength) {
    std::mt19937 rng(3);
    Bytes m = RandomModulus(rng, RSA_MAX_BYTES, 0, true);
    m[0] |= 0x80;
    int16_t rc = 1;
    const Bytes got = RunRsa(Small(RSA_MAX_BYTES, 2), m, {0x03}, &rc);
    ASSERT_EQ(rc, 0);
    // 2^3 = 8 is far below a modulus with its top bit set, so no reduction takes place and the
    // rest must be zeros.
    EXPECT_EQ(got, Small(RSA_MAX_BYTES, 8));
}

TEST(RsaPublic, AOneByteModulusWorksForEveryInputBelowIt) {
    // Steps of 7 from 1 to 253 alternate between odd and even moduli.
    for (int mod = 1; mod < 256; mod += 7) {
        const Bytes m = {static_cast<uint8_t>(mod)};
        for (int x = 0; x < mod; ++x) {
            ExpectSameAsReference({static_cast<uint8_t>(x)}, m, {0x03});
            // Using x as its own exponent also covers 0^0, which must give 1, or 0 when the
            // modulus is 1.
            ExpectSameAsReference({static_cast<uint8_t>(x)}, m, {static_cast<uint8_t>(x)});
        }
    }
}

TEST(RsaPublic, AZeroExponentGivesOneAndAModulusOfOneGivesZero) {
    int16_t rc = 1;
    EXPECT_EQ(RunRsa(Small(5, 9), Small(5, 10), {0x00}, &rc), Small(5, 1));
    EXPECT_EQ(rc, 0);
    // An exponent of no bytes counts as zero, so 9^0 mod 10 = 1 here as well.
    EXPECT_EQ(RunRsa(Small(5, 9), Small(5, 10), {}, &rc), Small(5, 1));
    EXPECT_EQ(rc, 0);
    // Zero is the one input below a modulus of 1. Even a zero exponent gives 0 here, since 1 mod 1
    // = 0.
    EXPECT_EQ(RunRsa(Small(3, 0), Small(3, 1), {0x00}, &rc), Small(3, 0));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(RunRsa(Small(3, 0), Small(3, 1), {0x03}, &rc), Small(3, 0));
    EXPECT_EQ(rc, 0);
}

TEST(RsaPublic, TheOutputMayBeTheInputBuffer) {
    std::mt19937 rng(5);
    const Bytes m = RandomModulus(rng, 128, 0, true);
    Bytes x = RandomBelow(rng, m);
    // The reference has to be taken first, because the call replaces x with its result.
    const Bytes expected = RefModExp(x, {0x01, 0x00, 0x01}, m);
    const uint8_t e[] = {0x01, 0x00, 0x01};
    ASSERT_EQ(iRsaPublic(x.data(), m.data(), 128, e, 3, x.data()), 0);
    EXPECT_EQ(x, expected);
}

TEST(RsaPublic, BadArgumentsGiveTheirCodesInOrderAndLeaveTheOutputUntouched) {
    std::mt19937 rng(9);
    const Bytes big = RandomBytes(rng, 300);
    const Bytes m3 = {0x80, 0x00, 0x01};
    const Bytes above = {0x80, 0x00, 0x02};
    const Bytes zeros(8, 0);
    // Rows with two faults fix the order of the checks. Exponent 250 with modulus 249 gives -1, so
    // comparing the two lengths comes before the limit of 248. A null input with a 249-byte
    // modulus gives -2, so the length limit comes before the null checks.
    struct Case {
        const char* what;
        const uint8_t* input;
        const uint8_t* modulus;
        uint16_t modLen;
        const uint8_t* exponent;
        uint16_t expLen;
        int16_t expected;
    } cases[] = {
        {"4-byte exponent, 3-byte modulus", big.data(), m3.data(), 3, big.data(), 4, -1},
        {"exponent longer than a too long modulus", big.data(), big.data(), 249, big.data(), 250,
         -1},
        {"249-byte modulus", big.data(), big.data(), 249, big.data(), 3, -2},
        {"both 250 bytes", big.data(), big.data(), 250, big.data(), 250, -2},
        {"input equal to the modulus", m3.data(), m3.data(), 3, big.data(), 1, -4},
        {"input above the modulus", above.data(), m3.data(), 3, big.data(), 1, -4},
        {"zero modulus", zeros.data(), zeros.data(), 8, big.data(), 1, -4},
        {"empty modulus", zeros.data(), zeros.data(), 0, big.data(), 0, -4},
        {"null input", nullptr, m3.data(), 3, big.data(), 1, -5},
        {"null modulus", zeros.data(), nullptr, 3, big.data(), 1, -5},
        {"null exponent", zeros.data(), m3.data(), 3, nullptr, 1, -5},
        {"null input with a too long modulus", nullptr, big.data(), 249, big.data(), 1, -2},
    };
    // -3 (exponent over 248 bytes) cannot be reached: the two checks before it already refuse
    // every such exponent.
    for (const Case& c : cases) {
        std::vector<uint8_t> out(300, kCanary);
        EXPECT_EQ(iRsaPublic(c.input, c.modulus, c.modLen, c.exponent, c.expLen, out.data()),
                  c.expected)
            << c.what;
        // The complete buffer must still hold the canary, so a refused call may not even clear the
        // output.
        EXPECT_EQ(out, std::vector<uint8_t>(300, kCanary)) << c.what;
    }
    // A null output needs its own call, as the loop passes a real buffer every time.
    EXPECT_EQ(iRsaPublic(zeros.data(), m3.data(), 3, big.data(), 1, nullptr), -5);
}

TEST(RsaPublic, AModulusWithLeadingZeroBytesRefusesAnInputWithHigherNonZeroWords) {
    // Modulus 5 in 8 bytes; input 2^32 in 8 bytes: larger, although its low word is smaller.
    const Bytes m = Small(8, 5);
    Bytes x(8, 0);
    // Byte 3 of 8 has the weight 256^4 = 2^32, so the low word is 0. Comparing just the one
    // significant word of the modulus would find 0 < 5 and accept the input.
    x[3] = 1;
    int16_t rc = 0;
    RunRsa(x, m, {0x03}, &rc);
    EXPECT_EQ(rc, -4);
}

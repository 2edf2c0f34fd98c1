// The simulator's key scheme against libcrypto's two-key triple DES (ECB and CBC) and a
// published test vector.
#include "cards/key_scheme.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "support/hex.h"

using support::Bytes;
using support::Hex;
using support::ToHex;

namespace {

const char kKeyHex[] = "0123456789ABCDEFFEDCBA9876543210";

// A text that can't be read marks the test as failed but doesn't stop it.
sim::keys::Key KeyOf(const char* hex) {
    sim::keys::Key k{};
    EXPECT_TRUE(sim::keys::KeyFromHex(hex, &k));
    return k;
}

// Two-key triple DES through libcrypto's DES-EDE (a 16-byte key), ECB or CBC, no padding.
Bytes Reference(const EVP_CIPHER* cipher, const sim::keys::Key& key, const Bytes& data,
                const Bytes& iv = Bytes(8, 0)) {
    // One spare block, because libcrypto may write up to a block more than its input; the resize
    // below trims to what was written.
    Bytes out(data.size() + 8);
    int n = 0, m = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), iv.data()), 1);
    // With padding left on, libcrypto would add a whole block to data that already fill their last
    // one, and the results would not compare.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size())),
              1);
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + n, &m), 1);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + m));
    return out;
}

Bytes ToBytes(const sim::keys::Block& b) {
    return Bytes(b.begin(), b.end());
}

TEST(KeyScheme, EnciphersThePublishedTwoKeyTripleDesVector) {
    const sim::keys::Key key = KeyOf(kKeyHex);
    const sim::keys::Block plain = sim::keys::ToBlock(Hex("0123456789ABCDE7"));
    EXPECT_EQ(ToHex(ToBytes(sim::keys::Encipher(key, plain))), "7F 1D 0A 77 82 6B 8A FF");
    EXPECT_EQ(sim::keys::Decipher(key, sim::keys::Encipher(key, plain)), plain);
}

// The left half of the child key is the enciphered data and the right half the enciphered
// complement, each checked against libcrypto on its own.
TEST(KeyScheme, DiversificationEnciphersTheDataAndItsInverse) {
    const sim::keys::Key parent = KeyOf("00112233445566778899AABBCCDDEEFF");
    const Bytes data = Hex("4761739001010010");
    Bytes inverted = data;
    for (uint8_t& b : inverted) b = static_cast<uint8_t>(~b);
    const sim::keys::Key child = sim::keys::Diversify(parent, sim::keys::ToBlock(data));
    EXPECT_EQ(Bytes(child.begin(), child.begin() + 8), Reference(EVP_des_ede_ecb(), parent, data));
    EXPECT_EQ(Bytes(child.begin() + 8, child.end()),
              Reference(EVP_des_ede_ecb(), parent, inverted));
}

TEST(KeyScheme, MacIsTheLastCbcBlockOfTheZeroPaddedData) {
    const sim::keys::Key key = KeyOf(kKeyHex);
    const Bytes iv = Hex("A1A2A3A4A5A6A7A8");
    for (size_t length : {0u, 5u, 8u, 13u, 16u, 37u}) {
        SCOPED_TRACE(length);
        Bytes data(length);
        for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(0x30 + i);
        Bytes padded = data;
        // The loop adds at least one zero, so that empty data become one block of eight zeros.
        // Data of 5 bytes grow to 8 and 37 to 40.
        do {
            padded.push_back(0);
        } while (padded.size() % 8 != 0);
        // Data that already fill their blocks get no padding: 8 bytes were raised to 16 by the
        // loop and are cut back to 8 here.
        if (length % 8 == 0 && length > 0) padded.resize(length);
        const Bytes cbc = Reference(EVP_des_ede_cbc(), key, padded, iv);
        EXPECT_EQ(ToBytes(sim::keys::Mac(key, data, sim::keys::ToBlock(iv))),
                  Bytes(cbc.end() - 8, cbc.end()));
    }
}

// Either case of letter is accepted. The refused texts are empty, 16 digits, 32 characters ending
// in a G, and 34 digits, so a longer text isn't cut to fit.
TEST(KeyScheme, KeysAreReadFrom32HexadecimalDigits) {
    sim::keys::Key key{};
    EXPECT_TRUE(sim::keys::KeyFromHex("0123456789abcdefFEDCBA9876543210", &key));
    // The first and last bytes show that the digits are stored in reading order.
    EXPECT_EQ(key[0], 0x01);
    EXPECT_EQ(key[15], 0x10);
    for (const char* bad : {"", "0123456789ABCDEF", "0123456789ABCDEFFEDCBA987654321G",
                            "0123456789ABCDEFFEDCBA987654321000"}) {
        EXPECT_FALSE(sim::keys::KeyFromHex(bad, &key)) << bad;
    }
}

}  // namespace

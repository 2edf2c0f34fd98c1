// Online PIN through the library against the simulated PIN pad, checked the way a host that
// holds the keys would check it: the block that PP_iGetPIN hands out is the one the pad sent,
// and deciphered here with libcrypto (not with the simulator's code) it is an ISO 9564-1
// format 0 block of the typed PIN and the account.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/virtual_card.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

using sim::BytesHex;
using sim::HexBytes;
using sim::SimPad;

namespace {

using Bytes = std::vector<uint8_t>;

// One 8-byte block through two-key triple DES in ECB mode (EVP_des_ede_ecb), without
// padding; a key of K || K makes it single DES under K. Empty on any failure.
Bytes TwoKeyDes(const Bytes& key16, const Bytes& block, bool encrypt) {
    if (key16.size() != 16 || block.size() != 8) return {};
    Bytes out(8 + 8, 0);
    int n = -1;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (EVP_CipherInit_ex2(ctx, EVP_des_ede_ecb(), key16.data(), nullptr, encrypt, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1 ||
        EVP_CipherUpdate(ctx, out.data(), &n, block.data(), 8) != 1) {
        n = -1;
    }
    EVP_CIPHER_CTX_free(ctx);
    if (n != 8) return {};
    out.resize(8);
    return out;
}

Bytes SingleDesDecrypt(const Bytes& key8, const Bytes& block) {
    Bytes key16 = key8;
    key16.insert(key16.end(), key8.begin(), key8.end());
    return TwoKeyDes(key16, block, false);
}

// The PIN inside a clear format 0 block for this account, or "" when the block is not one:
// block XOR (0000 and the 12 rightmost account digits without the check digit) gives
// 0, the PIN length, the digits and F nibbles.
std::string Format0Pin(const Bytes& clear, const std::string& account) {
    if (clear.size() != 8 || account.size() < 13) return "";
    const std::string twelve = account.substr(account.size() - 13, 12);
    Bytes field(8, 0);
    for (size_t i = 0; i < 6; ++i) {
        field[2 + i] =
            static_cast<uint8_t>(((twelve[2 * i] - '0') << 4) | (twelve[2 * i + 1] - '0'));
    }
    std::string nibbles;
    for (size_t i = 0; i < 8; ++i) {
        const uint8_t b = clear[i] ^ field[i];
        nibbles += "0123456789ABCDEF"[b >> 4];
        nibbles += "0123456789ABCDEF"[b & 0x0F];
    }
    // Control nibble 0, then the PIN length from 4 to 12.
    const size_t n = static_cast<size_t>(std::stoi(nibbles.substr(1, 1), nullptr, 16));
    if (nibbles[0] != '0' || n < 4 || n > 12) return "";
    const std::string pin = nibbles.substr(2, n);
    if (pin.find_first_not_of("0123456789") != std::string::npos) return "";
    if (nibbles.substr(2 + n) != std::string(14 - n, 'F')) return "";
    return pin;
}

// The PIN block of the pad's last '7' '1' answer frame, from its protocol log: "71", two
// characters, the PIN length, two characters, 16 hexadecimal characters.
std::string BlockThePadSent(SimPad& pad) {
    std::string found;
    for (const std::string& line : pad.device().log()) {
        const size_t tx = line.find(" tx ");
        const size_t at = line.find("<STX>71", tx == std::string::npos ? 0 : tx);
        if (tx != std::string::npos && at != std::string::npos && line.size() >= at + 13 + 16) {
            found = line.substr(at + 13, 16);
        }
    }
    return found;
}

struct OnlinePinCase {
    const char* name;
    const char* pin;
    const char* account;
    int masterKeyNumber;
    const char* masterKey;   // 16 bytes, two-key triple DES
    const char* workingKey;  // in the clear, 8 bytes
    bool shortRecord;        // the 30-byte record form
};

void PrintTo(const OnlinePinCase& c, std::ostream* os) {
    *os << c.name;
}

class OnlinePinBlocks : public testing::TestWithParam<OnlinePinCase> {};

TEST_P(OnlinePinBlocks, TheHostGetsThePadsBlockAndItDeciphersToTheTypedPinAndAccount) {
    const OnlinePinCase& c = GetParam();
    const Bytes master = HexBytes(c.masterKey);
    const Bytes working = HexBytes(c.workingKey);
    // The host holds the working key enciphered under the master key.
    const Bytes enciphered = TwoKeyDes(master, working, true);
    ASSERT_EQ(enciphered.size(), 8u);
    const std::string workingKeyHex = BytesHex(enciphered);

    SimPad pad;
    pad.device().config().masterKeys[c.masterKeyNumber] = master;
    pad.typeTextAt(5000, c.pin);
    ASSERT_EQ(PP_iOpen(), PP_OK);

    char block[PP_PIN_BLOCK_LEN + 2];
    std::memset(block, '#', sizeof block);
    int16_t r;
    if (c.shortRecord) {
        PinRequestShort s{};
        s.wSize = PP_PIN_REQUEST_SHORT_SIZE;
        s.pszMessage = "SENHA";
        s.iTimeout = 30;
        s.pszAccount = c.account;
        s.wMasterKey = static_cast<uint16_t>(c.masterKeyNumber);
        s.pszWorkingKey = workingKeyHex.c_str();
        s.pszPinBlock = block;
        r = PP_iGetPIN(reinterpret_cast<PinRequest*>(&s));
    } else {
        PinRequest p{};
        p.wSize = PP_PIN_REQUEST_SIZE;
        p.iTimeout = 30;
        p.pszMessage = "VALOR 10,00\rSENHA";
        p.pszAccount = c.account;
        p.wMasterKey = static_cast<uint16_t>(c.masterKeyNumber);
        p.pszWorkingKey = workingKeyHex.c_str();
        p.pszPinBlock = block;
        r = PP_iGetPIN(&p);
    }
    ASSERT_EQ(r, PP_OK);
    const std::string received(block, PP_PIN_BLOCK_LEN);
    EXPECT_EQ(block[PP_PIN_BLOCK_LEN], '#') << "16 characters, nothing after them";

    // The master key number the pad was asked to select.
    bool selected = false;
    for (const std::string& m : pad.hostMessages()) {
        selected |= m.compare(0, 3, "08" + std::to_string(c.masterKeyNumber)) == 0;
    }
    EXPECT_TRUE(selected);

    EXPECT_EQ(received, BlockThePadSent(pad)) << "the block as the pad sent it";
    const Bytes clear = SingleDesDecrypt(working, HexBytes(received));
    EXPECT_EQ(Format0Pin(clear, c.account), c.pin);
    EXPECT_EQ(Format0Pin(clear, std::string(c.account).substr(0, 12) + "9999"), "")
        << "another account does not give the PIN";
    const Bytes masterHalf(master.begin(), master.begin() + 8);
    EXPECT_EQ(Format0Pin(SingleDesDecrypt(masterHalf, HexBytes(received)), c.account), "")
        << "the block is not enciphered under the master key";
}

INSTANTIATE_TEST_SUITE_P(
    LibraryWithSimPad, OnlinePinBlocks,
    testing::Values(OnlinePinCase{"four_digits_key_3", "1234", "4000001234562", 3,
                                  "00112233445566778899AABBCCDDEEFF", "0123456789ABCDEF", false},
                    OnlinePinCase{"six_digits_key_0", "482135", "4761739001010010", 0,
                                  "0123456789ABCDEFFEDCBA9876543210", "F1E2D3C4B5A69788", false},
                    OnlinePinCase{"ten_digits_key_9", "9876543210", "5413330089601075", 9,
                                  "1F1E1D1C1B1A19181716151413121110", "13579BDF02468ACE", false},
                    OnlinePinCase{"short_record_key_5", "4321", "6011000990139424", 5,
                                  "A1A2A3A4A5A6A7A8B1B2B3B4B5B6B7B8", "2233445566778899", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

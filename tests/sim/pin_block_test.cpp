// PIN blocks as the simulated PIN pad forms and enciphers them.
#include "core/pin_block.h"

#include <gtest/gtest.h>

#include "core/virtual_card.h"

using sim::BytesHex;
using sim::HexBytes;

namespace {

// Checks the DES primitives and the PIN block layouts against fixed answers, then joins them in a
// round trip: a PIN enciphered for one account under a working key and a master key is recovered
// with the same values, but not with another account or master key. Offline blocks are checked as
// plain layouts, with no key involved.
TEST(PadPinBlock, DesMatchesTheKnownAnswer) {
    EXPECT_EQ(BytesHex(sim::DesEncrypt(HexBytes("0123456789ABCDEF"), HexBytes("4E6F772069732074"))),
              "3FA40E8A984D4815");
    // A key of two bytes gives an empty result, not a block.
    EXPECT_TRUE(sim::DesEncrypt(HexBytes("0123"), HexBytes("4E6F772069732074")).empty());
}

TEST(PadPinBlock, TripleDesDecipheringUndoesEnciphering) {
    // With K1 = K2 the triple DES key is single DES with K1.
    const auto key = HexBytes("0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(BytesHex(sim::TripleDesDecrypt(key, HexBytes("3FA40E8A984D4815"))),
              "4E6F772069732074");
}

TEST(PadPinBlock, Format0XorsThePinFieldWithTheAccountDigits) {
    // The PIN field 041234FFFFFFFFFF is xored with 0000400000123456, the account without its last
    // digit; the third byte is 34 xor 40 = 74.
    EXPECT_EQ(BytesHex(sim::PinBlockFormat0("1234", "4000001234562")), "041274FFFFEDCBA9");
    // Dropping the last digit of "5" leaves no account digits, so the PIN field comes out
    // unchanged.
    EXPECT_EQ(BytesHex(sim::PinBlockFormat0("123456", "5")), "06123456FFFFFFFF");
}

TEST(PadPinBlock, TheKeyHolderFindsThePinInTheOnlineBlock) {
    const auto masterKey = HexBytes("00112233445566778899AABBCCDDEEFF");
    const auto workingKey = HexBytes("0123456789ABCDEF");
    const auto block = sim::OnlinePinBlock("48213", "4761739001010010", workingKey, masterKey);
    // The other account tried below differs in the digit before the last, 2 for 1. The recovered
    // field then ends in C (F xor 1 xor 2) where the filler F belongs, and the result is empty.
    EXPECT_EQ(sim::OnlinePinFromBlock(block, "4761739001010010", workingKey, masterKey), "48213");
    // Another account or another master key does not give a PIN back.
    EXPECT_EQ(sim::OnlinePinFromBlock(block, "4761739001010028", workingKey, masterKey), "");
    EXPECT_EQ(sim::OnlinePinFromBlock(block, "4761739001010010", workingKey,
                                      HexBytes("0123456789ABCDEFFEDCBA9876543210")),
              "");
    EXPECT_EQ(BytesHex(sim::DesDecrypt(HexBytes("0123456789ABCDEF"), HexBytes("3FA40E8A984D4815"))),
              "4E6F772069732074");
}

// Format 2 writes a 2 and the digit count before the PIN, so twelve digits begin with 2C. The
// formats 0x0E and 0x1F write the digits alone. Both kinds are filled with F up to eight bytes.
TEST(PadPinBlock, OfflineBlocksFollowTheFormatByte) {
    struct Case {
        const char* pin;
        int format;
        const char* block;
    } cases[] = {
        {"1234", 2, "241234FFFFFFFFFF"},
        {"123456789012", 2, "2C123456789012FF"},
        {"1234", 0x0E, "1234FFFFFFFFFFFF"},
        {"12345", 0x1F, "12345FFFFFFFFFFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BytesHex(sim::PinBlockOffline(c.pin, c.format)), c.block) << c.pin;
    }
}

}  // namespace

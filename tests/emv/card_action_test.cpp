// The GENERATE AC step against a scripted card: the command it sends, the TC hash value, the
// cryptogram types and when the security module check applies.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

#include "emv/card_action.h"
#include "emv/terminal_data.h"
#include "support/emv_terminal.h"
#include "support/scripted_card.h"
#include "tornikel.h"

namespace {

using emvtest::CardObject;
using support::Bytes;
using support::Hex;
using support::ScriptedCard;
using support::ToHex;

// 9F02 (absent: zeros), 5F2A, 9A, 95 and 9F37 (absent): 20 bytes.
const char kCdol1[] = "9F 02 06 5F 2A 02 9A 03 95 05 9F 37 04";
// The date 25 06 15 comes from the "20250615" given to SetUpTerminal. The lengths 6 + 2 + 3 + 5 +
// 4 add up to 20, which is the 14 in front of the data in the expected commands.
const char kCdol1Data[] = "00 00 00 00 00 00 09 86 25 06 15 00 00 00 00 00 00 00 00 00";

// A format 1 answer: CID, ATC 00 2A, cryptogram 11..88, and the IAD given.
std::string Format1(const char* cid, const char* iad) {
    // CID, ATC and cryptogram take 1 + 2 + 8 = 11 bytes. With a 7-byte IAD the value has 18 bytes,
    // so the answer starts with 80 12.
    const Bytes value = Hex(std::string(cid) + " 00 2A 11 22 33 44 55 66 77 88 " + iad);
    // The length is counted from the value, so an IAD cut by one byte still gives a well-formed
    // template, only with 17 bytes. One length byte is enough as long as the value stays below 128
    // bytes.
    return "80 " + ToHex({static_cast<uint8_t>(value.size())}) + " " + ToHex(value) + " 90 00";
}

// One row of the table: the objects the card has already delivered, the type of cryptogram asked
// for, and the result of the step.
struct Case {
    const char* name;
    bool arqc;
    std::vector<CardObject> card;
    std::string answer;  // the card's answer to GENERATE AC; empty: nothing may be sent
    int16_t code;
};

// The first byte counts the six bytes after it. The two constants differ only in the third byte,
// the version that the module check looks at.
const char kIad0A[] = "06 01 0A 03 A0 00 00";
const char kIad0C[] = "06 01 0C 03 A0 00 00";

// The rows on the module check break one condition at a time: the issuer country, the version, the
// IAD length byte, the answer length. The last row meets them all. No scripted module is set up in
// this test, so PP_ERR_SAM_FAILURE there shows that the step went to the module, while 0 in the
// others shows that it did not.
const std::vector<Case> kCases = {
    {"ARQC asked and given", true, {{0x8C, kCdol1}}, Format1("80", kIad0A), 0},
    {"AAR counts as going online", true, {{0x8C, kCdol1}}, Format1("C0", kIad0A), 0},
    {"a TC is declined", true, {{0x8C, kCdol1}}, Format1("40", kIad0A), PP_ERR_DECLINED},
    {"an AAC is declined", true, {{0x8C, kCdol1}}, Format1("00", kIad0A), PP_ERR_DECLINED},
    {"an AAC asked for is declined whatever the card gives",
     false,
     {{0x8C, kCdol1}},
     Format1("80", kIad0A),
     PP_ERR_DECLINED},
    {"a short format 1 answer to an AAC request",
     false,
     {{0x8C, kCdol1}},
     "80 01 00 90 00",
     PP_ERR_DECLINED},
    {"a format 1 answer without the cryptogram",
     true,
     {{0x8C, kCdol1}},
     "80 03 80 00 2A 90 00",
     PP_ERR_MISSING_DATA},
    {"card status", true, {{0x8C, kCdol1}}, "69 85", PP_ERR_CONDITIONS_NOT_SATISFIED},
    {"CDOL1 missing", true, {}, "", PP_ERR_CARD_DATA},
    {"international card with version 0C: no module",
     true,
     {{0x8C, kCdol1}, {0x5F28, "08 40"}},
     Format1("80", kIad0C),
     0},
    {"card without issuer country with version 0C: no module",
     true,
     {{0x8C, kCdol1}},
     Format1("80", kIad0C),
     0},
    {"domestic card with version 0A: no module",
     true,
     {{0x8C, kCdol1}, {0x5F28, "00 76"}},
     Format1("80", kIad0A),
     0},
    {"domestic 0C with an IAD length byte of 5: no module",
     true,
     {{0x8C, kCdol1}, {0x5F28, "00 76"}},
     Format1("80", "05 01 0C 03 A0 00 00"),
     0},
    {"domestic 0C with an answer of 17 bytes: no module",
     true,
     {{0x8C, kCdol1}, {0x5F28, "00 76"}},
     Format1("80", "06 01 0C 03 A0 00"),
     0},
    {"domestic 0C goes to the module",
     true,
     {{0x8C, kCdol1}, {0x5F28, "00 76"}},
     Format1("80", kIad0C),
     PP_ERR_SAM_FAILURE},
};

TEST(GenerateAcTest, CryptogramTypesAndTheModuleCondition) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        emvtest::SetUpTerminal("20250615", c.card);
        // The relation depends on the card's 5F28, so it is set after the card's objects are
        // stored and before the step runs.
        ASSERT_EQ(EmvCountryRelationSet(), 0);
        ScriptedCard card;
        // P1 is 80 to ask for an ARQC and 00 for an AAC. The CDOL1 data is the same for both.
        const std::string command =
            std::string("80 AE ") + (c.arqc ? "80" : "00") + " 00 14 " + kCdol1Data;
        if (!c.answer.empty()) card.Expect(Hex(command), Hex(c.answer));
        EXPECT_EQ(EmvGenerateAc(c.arqc), c.code);
        EXPECT_TRUE(card.Finished());
        // A refused or declined answer must not lead to a second GENERATE AC, and without CDOL1
        // there is none at all.
        EXPECT_EQ(card.Sent().size(), c.answer.empty() ? 0u : 1u);
    }
}

TEST(GenerateAcTest, OnATOneCardTheCommandEndsWithLe) {
    // 9F37 is absent, so its four bytes are zeros. The fifth zero in the command below is Le.
    emvtest::SetUpTerminal("20250615", {{0x8C, "9F 37 04"}});
    ScriptedCard card(1);
    card.Expect(Hex("80 AE 80 00 04 00 00 00 00 00"), Hex(Format1("80", kIad0A)));
    EXPECT_EQ(EmvGenerateAc(true), 0);
    EXPECT_TRUE(card.Finished());
}

// Gives the digest as hex text, so that it can be compared with the stored tag 98 and joined into
// CDOL1 data. Empty input is allowed and gives the digest of zero bytes.
std::string Sha1Hex(const Bytes& data) {
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(data.data(), data.size(), digest);
    return ToHex(Bytes(digest, digest + sizeof digest));
}

TEST(GenerateAcTest, TheTcHashValueFollowsTheBytePairInCdol1) {
    const std::string zeros6 = "00 00 00 00 00 00";
    const std::string empty = Sha1Hex({});
    // The TDOL row asks for 5F2A (09 86), 9A (25 06 15) and two bytes of the absent 9F37 (00 00):
    // seven bytes to hash.
    const std::string tdolHash = Sha1Hex(Hex("09 86 25 06 15 00 00"));
    struct Row {
        const char* name;
        std::vector<CardObject> card;
        std::string hash;  // expected tag 98, or "absent"
        std::string data;  // the CDOL1 data sent
    } rows[] = {
        {"no pair 98 14", {{0x8C, "9F 02 06 98 13"}}, "absent", zeros6 + " " + ToHex(Bytes(19, 0))},
        {"pair without TDOL: digest of nothing",
         {{0x8C, "9F 02 06 98 14"}},
         empty,
         zeros6 + " " + empty},
        {"pair with TDOL: digest of its data",
         {{0x8C, "98 14 9F 02 06"}, {0x97, "5F 2A 02 9A 03 9F 37 02"}},
         tdolHash,
         tdolHash + " " + zeros6},
        {"the pair inside another entry counts too",
         {{0x8C, "9F 98 14"}},
         empty,
         ToHex(Bytes(20, 0))},
    };
    // The hash is made when the bytes 98 14 stand next to each other anywhere in CDOL1. In the
    // last row they belong to an entry read as tag 9F98 with length 14: the card gets 20 zero
    // bytes for it, yet tag 98 is stored.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        emvtest::SetUpTerminal("20250615", r.card);
        ScriptedCard card;
        const Bytes data = Hex(r.data);
        // Lc follows the row: 6 + 19 bytes give 19 for the first one, 6 + 20 give 1A for the next
        // two.
        card.Expect(Hex("80 AE 80 00 " + ToHex({static_cast<uint8_t>(data.size())}) + " " + r.data),
                    Hex(Format1("80", kIad0A)));
        EXPECT_EQ(EmvGenerateAc(true), 0);
        EXPECT_EQ(emvtest::Stored(0x98), r.hash);
        EXPECT_TRUE(card.Finished());
    }
}

TEST(GenerateAcTest, ABrokenTdolOrATcHashFromTheCardEndTheStep) {
    // The TDOL ends in the middle of a tag, so there is no data to hash.
    emvtest::SetUpTerminal("20250615", {{0x8C, "98 14"}, {0x97, "9F"}});
    ScriptedCard card;
    EXPECT_EQ(EmvGenerateAc(true), PP_ERR_CARD_DATA);
    // No TDOL is given here. The step ends because tag 98 is already there from the card when
    // CDOL1 calls for the terminal's own hash.
    emvtest::SetUpTerminal("20250615", {{0x8C, "98 14"}, {0x98, "00"}});
    EXPECT_EQ(EmvGenerateAc(true), PP_ERR_CARD_DATA);
    EXPECT_TRUE(card.Sent().empty());
}

}  // namespace

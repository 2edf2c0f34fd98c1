// The simulated interindustry security module driven through the library's slot export with the
// command sequences of the module start-up, the purse card authentication, the purse key set-up
// with protected commands and the chip purse key set-up: a cryptogram computed with the key
// routes is confirmed, a tampered one refused.
#include <gtest/gtest.h>

#include "cards/key_routes.h"
#include "sam_session.h"

using namespace samtest;  // NOLINT: the helpers of these module tests
namespace keys = sim::keys;

namespace {

const char kScenario[] =
    "sam interindustry\n"
    "sam id 3345\n"
    "sam master 33 00112233445566778899AABBCCDDEEFF\n"
    "sam master 37 FFEEDDCCBBAA99887766554433221100\n"
    "sam master 45 0F1E2D3C4B5A69788796A5B4C3D2E1F0\n"
    "sam challenge 5152535455565758\n";

TEST(InterindustryModule, AnswersResetWith15BytesAndGivesItsIdentificationInTheFci) {
    ModuleSession sam(kScenario);
    const std::string atr = samtest::ModuleAnswerBytes();
    EXPECT_EQ(atr.size(), 30u);
    EXPECT_EQ(atr.substr(24), "839000");
    EXPECT_EQ(sam("00A4000000"), "6F0B84023F00A505DF500233459000");
    EXPECT_EQ(sam("01A4020001C3"), "6E00");
}

TEST(InterindustryModule, ConfirmsAPurseCardAuthenticationUnderItsFirstIdentificationByte) {
    ModuleSession sam(kScenario);
    const std::string track = "%B6012345678901234^SILVA/ANA^2712101?";
    const Bytes id(track.begin(), track.end());
    const Bytes d = B(keys::PurseIdDiversifier(id));
    // Key reference 33, the card asked with P2 = 33 - 30.
    EXPECT_EQ(sam(Cmd("002241A4", Join({Hex("840133"), {0x94, 0x08}, d}))), "9000");
    EXPECT_EQ(sam("0084000008"), "51525354555657589000");
    const keys::Key key =
        keys::PurseAuthenticationKey(sam.keys(), keys::SamKind::Interindustry, 0x03, id);
    const keys::Block z = keys::PurseAuthenticationCryptogram(
        key, keys::SamKind::Interindustry, id, keys::ToBlock(Hex("5152535455565758")));
    const Bytes signedData(id.begin(), id.begin() + 8);
    EXPECT_EQ(sam(Cmd("00820000", Join({signedData, B(z)}))), "9000");
    EXPECT_EQ(sam(Cmd("00820000", Join({signedData, Flip(B(z), 5)}))), "6300");
    // A second challenge is random, and the answer to the first no longer verifies.
    EXPECT_NE(sam("0084000008"), "51525354555657589000");
    EXPECT_EQ(sam(Cmd("00820000", Join({signedData, B(z)}))), "6300");
}

TEST(InterindustryModule, ComputesTheChecksumsOfProtectedPurseCommandsAsTheCardChecksThem) {
    ModuleSession sam(kScenario);
    const std::array<uint8_t, 6> pan6 = keys::PanDigits4To15("6012345678901234");
    const Bytes q1 = Hex("1112131415161718"), q2 = Hex("2122232425262728");
    // Key file byte 52, mode 04 (PIN): key reference 37; with a key number, 31 bytes of data.
    const Bytes environment =
        Join({Hex("840137"), Hex("8708"), q2, Hex("9410"), Hex("5200"), B(pan6), q1});
    ASSERT_EQ(environment.size(), 31u);
    EXPECT_EQ(sam(Cmd("002241B4", environment)), "9000");
    const Bytes macInput =
        Join({Hex("A0D600000C"), Hex("C45211"), Hex("00006474000010"), Bytes(9, 0)});
    ASSERT_EQ(macInput.size(), 24u);
    const keys::Key session = keys::PurseSessionKey(
        *keys::PurseSessionBase(sam.keys(), keys::SamKind::Interindustry, 0x5200, 0x52, 0x04, pan6),
        keys::ToBlock(q1));
    EXPECT_EQ(
        sam(Cmd("002A8E80", macInput)),
        support::HexText(keys::PurseCommandMac(session, macInput, keys::ToBlock(q2)).data(), 8) +
            "9000");
    // Without a key number: 23 bytes, the 94 object holding 8.
    const Bytes shorter = Join({Hex("840137"), Hex("8708"), q2, Hex("9408"), Hex("5200"), B(pan6)});
    ASSERT_EQ(shorter.size(), 23u);
    EXPECT_EQ(sam(Cmd("002241B4", shorter)), "9000");
    const keys::Key plain =
        *keys::PurseSessionBase(sam.keys(), keys::SamKind::Interindustry, 0x5200, 0x52, 0x01, pan6);
    EXPECT_EQ(
        sam(Cmd("002A8E80", macInput)),
        support::HexText(keys::PurseCommandMac(plain, macInput, keys::ToBlock(q2)).data(), 8) +
            "9000");
}

TEST(InterindustryModule, ConfirmsAChipPurseAuthenticationUnderItsSecondIdentificationByte) {
    ModuleSession sam(kScenario);
    const Bytes df5d = Hex("6012345678901234567F");
    Bytes tail(df5d.begin() + 2, df5d.end()), inverted = tail;
    for (uint8_t& b : inverted) b = static_cast<uint8_t>(~b);
    EXPECT_EQ(sam(Cmd("002241A4", Join({Hex("840145"), Hex("9410"), tail, inverted}))), "9000");
    EXPECT_EQ(sam("0084000008"), "51525354555657589000");
    // Key number 45 - 40: INTERNAL AUTHENTICATE with P2 95; no challenge in the data.
    const Bytes authData = Join({Hex("0088009508"), Hex("000008"), Hex("0978"), Hex("00002710")});
    const keys::Key key =
        keys::ChipPurseKey(sam.keys(), keys::SamKind::Interindustry, 0, df5d, 0, 0x45);
    const keys::Block cryptogram = keys::ChipPurseAuthenticationMac(
        key, keys::SamKind::Interindustry, authData, keys::ToBlock(Hex("5152535455565758")));
    EXPECT_EQ(sam(Cmd("00820000", Join({authData, B(cryptogram)}))), "9000");
    EXPECT_EQ(sam(Cmd("00820000", Join({Flip(authData, 6), B(cryptogram)}))), "6300");
    // The debit's key: reference 42 with a zero starting value.
    EXPECT_EQ(sam(Cmd("002241B4", Join({Hex("840142"), Hex("9410"), tail, inverted, Hex("8708"),
                                        Bytes(8, 0)}))),
              "9000");
    const Bytes record = Join({Hex("A4DC002B2D"), Hex("000009"), Bytes(37, 0x11)});
    const keys::Key debitKey =
        keys::ChipPurseKey(sam.keys(), keys::SamKind::Interindustry, 2, df5d, 0, 0x45);
    EXPECT_EQ(sam(Cmd("002A8E80", record)),
              support::HexText(
                  keys::ChipPurseMac(debitKey, keys::SamKind::Interindustry, record).data(), 8) +
                  "9000");
}

TEST(InterindustryModule, RefusesEnvironmentsItCannotSetAndCryptogramsWithoutOne) {
    ModuleSession sam(kScenario);
    EXPECT_EQ(sam("0082000010"
                  "00000000000000000000000000000000"),
              "6985");
    EXPECT_EQ(sam("002A8E80080000000000000000"), "6985");
    EXPECT_EQ(sam(Cmd("002241A4", Hex("9408"
                                      "0102030405060708"))),
              "6A88");                                                     // no key reference
    EXPECT_EQ(sam(Cmd("002241A4", Hex("84013394050102030405"))), "6A80");  // 5 bytes to diversify
    EXPECT_EQ(sam(Cmd("002241A4", Hex("84013394"))), "6A80");              // cut short
    EXPECT_EQ(sam(Cmd("002241C4", Hex("840133"))), "6A86");
}

TEST(InterindustryModule, GivesProcedureAnswersOnT0) {
    ModuleSession sam(std::string(kScenario) + "card 1 t0-procedure\n");
    EXPECT_EQ(sam("0084000004"), "6C08");
    EXPECT_EQ(sam("0084000008"), "51525354555657589000");
    EXPECT_EQ(sam(Cmd("002241B4", Hex("840137"))), "9000");
    EXPECT_EQ(sam(Cmd("002A8E80", Bytes(16, 0x22))), "6108");
    const std::string checksum = sam("00C0000008");
    EXPECT_EQ(checksum.size(), 20u);
    EXPECT_EQ(checksum.substr(16), "9000");
    EXPECT_EQ(sam("00A4000000"), "6C0D");
}

}  // namespace

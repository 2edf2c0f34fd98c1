// The simulated class-01 security module driven through the library's slot export with the
// command sequences of the ARQC check, the purse card authentication, the purse key set-up with
// protected commands and the chip purse key set-up: a cryptogram computed with the key routes
// is confirmed, a tampered one refused.
#include <gtest/gtest.h>

#include "cards/key_routes.h"
#include "sam_session.h"

using namespace samtest;  // NOLINT: the helpers of these module tests
namespace keys = sim::keys;

namespace {

const char kScenario[] =
    "sam class01\n"
    "sam key 6F62 0 0123456789ABCDEFFEDCBA9876543210\n"
    "sam key 0000 3 11111111111111112222222222222222\n"
    "sam key-flags 0000 C388\n"
    "sam key 6F52 1 A0A1A2A3A4A5A6A7A8A9AAABACADAEAF\n"
    "sam key 6F82 0 C0C1C2C3C4C5C6C7C8C9CACBCCCDCECF\n";

// An identification file: a track 1 image ended by '?', padded to 87 bytes.
Bytes IdentificationFile() {
    const std::string track = "%B6012345678901234^SILVA/ANA^2712101?";
    Bytes file(track.begin(), track.end());
    file.resize(87, 0x00);
    return file;
}

TEST(Class01Module, AnswersResetWith14BytesAndIsSpokenToWithClass01) {
    ModuleSession sam("sam class01\n");
    EXPECT_EQ(samtest::ModuleAnswerBytes(), "3B6A00000953414D2D434C303100");
    EXPECT_EQ(sam("00A4000000"), "6E00");
    EXPECT_EQ(sam("01A4020002AAAA"), "6A82");
    EXPECT_EQ(sam("01E8000200"), "6985");  // no key record selected
    EXPECT_EQ(sam("014E000010"
                  "0000000000000000"
                  "0000000000000000"),
              "6985");
}

TEST(Class01Module, ConfirmsTheArqcOfTheCardKeyAndRefusesATamperedOne) {
    ModuleSession sam(kScenario);
    const Bytes pan = Hex("4761739001010010");
    const std::array<uint8_t, 2> country = {0x00, 0x76};
    const uint8_t psn = 0x01;
    Bytes cdol1(29);
    for (size_t i = 0; i < cdol1.size(); ++i) cdol1[i] = static_cast<uint8_t>(i * 7);
    const std::array<uint8_t, 2> aip = {0x58, 0x00}, atc = {0x00, 0x2A};
    const std::array<uint8_t, 4> cvr = {0x03, 0xA0, 0x00, 0x00};
    const keys::Key cardKey = keys::EmvArqcKey(sam.keys(), pan, country, psn);
    const keys::Block arqc = keys::EmvArqc(cardKey, cdol1, aip, atc, cvr);

    // The check as the library sends it: the verification data zero-padded to 40 bytes.
    Bytes data = Join({cdol1, B(aip), B(atc), B(cvr)});
    ASSERT_EQ(data.size(), 37u);
    data.resize(40, 0x00);
    EXPECT_EQ(sam("01A40200026F62"), "9000");
    EXPECT_EQ(sam("01A4020001C3"), "9000");
    EXPECT_EQ(sam(Cmd("01860000",
                      Join({Bytes(pan.begin(), pan.begin() + 3), B(country), Hex("000000")}))),
              "9000");
    EXPECT_EQ(sam("01E8000200"), "9000");
    EXPECT_EQ(sam(Cmd("01860000", Join({Bytes(pan.begin() + 1, pan.end()), {psn}}))), "9000");
    EXPECT_EQ(sam("01E8010200"), "9000");
    EXPECT_EQ(sam(Cmd("01860000", Bytes(8, 0))), "9000");
    EXPECT_EQ(sam(Cmd("014E0000", Join({data, B(arqc)}))), "9000");
    EXPECT_EQ(sam(Cmd("014E0000", Join({data, Flip(B(arqc), 7)}))), "6A80");
    EXPECT_EQ(sam(Cmd("014E0000", Join({Flip(data, 3), B(arqc)}))), "6A80");
}

TEST(Class01Module, ConfirmsAPurseCardAuthenticationUnderTheKeyItsVersionFlagsName) {
    ModuleSession sam(kScenario);
    const Bytes id = IdentificationFile();
    const Bytes challenge = Hex("0102030405060708");
    // Version flags C3 88: bit 0x08 names key number 3 of the master file's record.
    const keys::Key key = keys::PurseAuthenticationKey(sam.keys(), keys::SamKind::Class01, 3, id);
    const keys::Block z = keys::PurseAuthenticationCryptogram(key, keys::SamKind::Class01, id,
                                                              keys::ToBlock(challenge));
    const Bytes signedData(id.begin(), id.begin() + 8);
    EXPECT_EQ(sam("01A4020001C3"), "9000");
    EXPECT_EQ(sam("01A0000002"), "C3889000");
    EXPECT_EQ(sam(Cmd("01860000", B(keys::PurseIdDiversifier(id)))), "9000");
    EXPECT_EQ(sam("01E8030000"), "9000");
    EXPECT_EQ(sam(Cmd("01860000", challenge)), "9000");
    EXPECT_EQ(sam(Cmd("014E0000", Join({signedData, B(z)}))), "9000");
    EXPECT_EQ(sam(Cmd("014E0000", Join({signedData, Flip(B(z), 0)}))), "6A80");
}

TEST(Class01Module, ComputesTheMacsOfProtectedPurseCommandsAsTheCardChecksThem) {
    ModuleSession sam(kScenario);
    const std::array<uint8_t, 6> pan6 = keys::PanDigits4To15("6012345678901234");
    const uint16_t fileId = 0x5200;
    const Bytes q1 = Hex("1112131415161718"), q2 = Hex("2122232425262728");
    // Purse key set-up with key file byte 52, mode 01 and a key number: the module just
    // started, so it selects 6F52 and C3.
    EXPECT_EQ(sam("01A40200026F52"), "9000");
    EXPECT_EQ(sam("01A4020001C3"), "9000");
    EXPECT_EQ(sam(Cmd("01860000", Join({{0x52, 0x00}, B(pan6)}))), "9000");
    EXPECT_EQ(sam("01E8010000"), "9000");
    EXPECT_EQ(sam(Cmd("01860000", q1)), "9000");
    EXPECT_EQ(sam("01E8010000"), "9000");
    EXPECT_EQ(sam(Cmd("01860000", q2)), "9000");
    // UPDATE BINARY of 12 bytes: the MAC input is 24 bytes.
    const Bytes macInput = Join(
        {Hex("A0D600000C"), Hex("C45211"), Hex("00006474000010"), Hex("0000000000"), Bytes(4, 0)});
    ASSERT_EQ(macInput.size(), 24u);
    const keys::Key session = keys::PurseSessionKey(
        *keys::PurseSessionBase(sam.keys(), keys::SamKind::Class01, fileId, 0x52, 0x01, pan6),
        keys::ToBlock(q1));
    EXPECT_EQ(sam(Cmd("01540000", macInput)), "9000");
    EXPECT_EQ(
        sam("015A000008"),
        support::HexText(keys::PurseCommandMac(session, macInput, keys::ToBlock(q2)).data(), 8) +
            "9000");

    // The log entry's set-up in the same module session selects nothing (same key file): its
    // derivation goes on from the debit's key.
    const Bytes q3 = Hex("3132333435363738");
    EXPECT_EQ(sam(Cmd("01860000", Join({{0x52, 0x00}, B(pan6)}))), "9000");
    EXPECT_EQ(sam("01E8020000"), "9000");
    EXPECT_EQ(sam(Cmd("01860000", q3)), "9000");
    const Bytes logInput(32, 0x5A);
    EXPECT_EQ(sam(Cmd("01540000", logInput)), "9000");
    const keys::Key chained = keys::PurseChainedBase(session, fileId, pan6);
    EXPECT_EQ(
        sam("015A000008"),
        support::HexText(keys::PurseCommandMac(chained, logInput, keys::ToBlock(q3)).data(), 8) +
            "9000");
}

TEST(Class01Module, ConfirmsAChipPurseAuthenticationAfterTheChipPurseKeySetUp) {
    ModuleSession sam(kScenario);
    const Bytes df5d = Hex("6012345678901234567F");
    const uint16_t appId = 0x5200;
    const Bytes challenge = {'2', '0', '2', '6', '0', '3', '1', '5'};
    EXPECT_EQ(sam("01A40200026F82"), "9000");
    EXPECT_EQ(sam("01A4020001C3"), "9000");
    EXPECT_EQ(sam("01A0000002"), "C3909000");
    EXPECT_EQ(sam(Cmd("01860000",
                      Join({Bytes(df5d.begin(), df5d.begin() + 3), {0x02, 0x00}, Hex("000000")}))),
              "9000");
    EXPECT_EQ(sam("01E8000200"), "9000");
    EXPECT_EQ(sam(Cmd("01860000", Bytes(df5d.begin() + 2, df5d.end()))), "9000");
    EXPECT_EQ(sam("01E8000200"), "9000");
    EXPECT_EQ(sam(Cmd("01860000", Bytes(8, 0))), "9000");
    // Authentication data: the INTERNAL AUTHENTICATE header, the counter plus one, the challenge
    // and the values of the tags the card lists, padded with 80 00...
    const Bytes authData =
        Join({Hex("0088009808"), Hex("000008"), challenge, Hex("0978"), Hex("0000271000")});
    const keys::Key key = keys::ChipPurseKey(sam.keys(), keys::SamKind::Class01, 0, df5d, appId, 0);
    const keys::Block cryptogram = keys::ChipPurseMac(key, keys::SamKind::Class01, authData);
    const Bytes padded = keys::Pad80(authData);
    EXPECT_EQ(sam(Cmd("014E0000", Join({padded, B(cryptogram)}))), "9000");
    EXPECT_EQ(sam(Cmd("014E0000", Join({Flip(padded, 12), B(cryptogram)}))), "6A80");
}

TEST(Class01Module, GivesItsInformationFileFromAnyOffsetWithinIt) {
    ModuleSession sam("sam class01\nsam info 0123456789ABCDEF\n");
    EXPECT_EQ(sam("01B0000008"), "6986");  // CC40 not selected
    EXPECT_EQ(sam("01A4020002CC40"), "9000");
    EXPECT_EQ(sam("01B0000008"), "0123456789ABCDEF9000");
    EXPECT_EQ(sam("01B0000602"), "CDEF9000");
    EXPECT_EQ(sam("01B0000409"), "6B00");
    EXPECT_EQ(sam("01A4020001C3"), "6A82");  // CC40 holds no key record
}

}  // namespace

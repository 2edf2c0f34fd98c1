// The purse card command set against a scripted card and module: the status table, the
// selection with its selection data and the directory depth, the reads in pieces, the
// MAC-protected commands with what the module computes over, the chip purse commands, the key
// set-ups of both module kinds and the invalidation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/config.h"
#include "config/purse_params.h"
#include "emv/store.h"
#include "purse/purse_card.h"
#include "purse/purse_invalidate.h"
#include "purse/purse_keys.h"
#include "purse/purse_session.h"
#include "sam/sam_startup.h"
#include "support/hex.h"
#include "support/scripted_card.h"
#include "support/scripted_sam.h"

namespace tk_test {
namespace {

using support::Bytes;
using support::Hex;

// The key set-up tests that script this ATR see the module driven with class 00 commands, and
// those that script none see class 01, so it decides which command set is expected.
const char kIsoAtr[] = "3B 6B 00 00 80 65 A2 01 01 01 3D 72 83 90 00";
// The first command a module with the ATR above must receive; every script that uses the ATR
// queues this pair before anything else.
const char kIsoMf[] = "00 A4 00 00 00";
const char kIsoFci[] = "6F 0B 84 02 3F 00 A5 05 DF 50 02 31 44 90 00";

Bytes Cat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// One row: the two status bytes as hex text and the exact code expected, as a plain number, so
// that a changed constant shows up here.
struct StatusCase {
    const char* sw;
    int16_t code;
};

// Some rows guard a whole range and some a single value: 61 and 90 succeed whatever the second
// byte is (61 1C, 90 05), while 63 00 gives -157 and the other 63 words listed give -156. Keep
// such neighbours together when adding rows.
const StatusCase kStatus[] = {
    {"61 00", 0},    {"61 1C", 0},    {"90 00", 0},    {"90 05", 0},    {"62 00", -152},
    {"62 82", -162}, {"62 84", -158}, {"62 87", -163}, {"62 83", -155}, {"63 00", -157},
    {"63 C2", -156}, {"63 01", -156}, {"64 81", -160}, {"64 82", -151}, {"64 00", -152},
    {"65 81", -153}, {"66 00", -161}, {"66 81", -161}, {"66 82", -161}, {"66 83", -152},
    {"67 00", -150}, {"6D 00", -150}, {"69 00", -150}, {"69 81", -150}, {"69 82", -164},
    {"69 83", -164}, {"69 84", -164}, {"69 85", -164}, {"69 86", -151}, {"69 87", -155},
    {"6A 00", -150}, {"6A 80", -150}, {"6A 84", -150}, {"6A 86", -150}, {"6A 87", -150},
    {"6A 89", -150}, {"6A 82", -159}, {"6A 83", -159}, {"6A 88", -159}, {"6A 81", -155},
    {"6B 00", -155}, {"6E 00", -155}, {"91 00", -155},
};

TEST(PurseCardStatus, EachStatusWordGivesItsCode) {
    for (const StatusCase& c : kStatus) {
        const Bytes sw = Hex(c.sw);
        // The arguments are the expected data length, the received length with its two status
        // bytes, and the answer.
        EXPECT_EQ(PurseCardStatus(0, 2, sw.data()), c.code) << c.sw;
        // The same status word after the expected data.
        const Bytes answer = Cat(Hex("01 02 03"), sw);
        // Three data bytes and two status bytes make 5, so the status must be read from the end of
        // the answer, not from its start.
        EXPECT_EQ(PurseCardStatus(3, 5, answer.data()), c.code) << c.sw;
    }
}

TEST(PurseCardStatus, AnAnswerOfAnotherLengthIsRefusedBeforeTheStatusWord) {
    const Bytes answer = Hex("01 02 6A 82");
    // Four bytes received are two of data and two of status, but three of data were expected. The
    // length code wins although the last two bytes, 6A 82, are a known status.
    EXPECT_EQ(PurseCardStatus(3, 4, answer.data()), PP_ERR_PURSE_LENGTH);
    // A single byte cannot even hold a status word.
    EXPECT_EQ(PurseCardStatus(0, 1, answer.data()), PP_ERR_PURSE_LENGTH);
    // The same four bytes with the right expectation of two data bytes reach the status word and
    // give its code.
    EXPECT_EQ(PurseCardStatus(2, 4, answer.data()), PP_ERR_PURSE_NOT_FOUND);
}

TEST(PurseCardSelect, SelectionDataComeWithGetResponseAndTheDepthFollows) {
    support::ScriptedCard card;
    // Tag 85 and length 1A announce 26 bytes; with these two bytes the object is 28 long, the 1C
    // that the card reports in 61 1C and that GET RESPONSE then asks for.
    Bytes response = Hex("85 1A");
    for (int i = 0; i < 26; ++i) response.push_back(static_cast<uint8_t>(i));
    // The third byte of each selection shows the mode: 02 and 01 for the two ways down, 00 for a
    // child, 03 for the parent, which carries no file identifier and so is five bytes long.
    card.Expect(Hex("A0 A4 02 F1 02 00 00"), Hex("61 1C"))
        .Expect(Hex("A0 C0 00 00 1C"), Cat(response, Hex("90 00")))
        .Expect(Hex("A0 A4 01 F1 02 52 00"), Hex("90 00"))
        .Expect(Hex("A0 A4 00 F1 02 40 00"), Hex("90 00"))
        .Expect(Hex("A0 A4 03 00 00"), Hex("90 00"))
        .Expect(Hex("A0 A4 03 00 00"), Hex("90 00"))
        .Expect(Hex("A0 A4 03 00 00"), Hex("6A 82"));
    // The depth is state that outlives a call, so it must be reset for the counts below to start
    // from 0.
    PurseDirectoryReset();
    uint8_t data[PURSE_RESPONSE_MAX] = {};
    int16_t length = 0;
    ASSERT_EQ(PurseCardSelect(PURSE_SELECT_DOWN_2, 0x0000, &length, data), PP_OK);
    EXPECT_EQ(length, 26);
    // The caller gets the 26 value bytes only; the tag and length are stripped and not counted in
    // the length.
    EXPECT_EQ(Bytes(data, data + 26), Bytes(response.begin() + 2, response.end()));
    EXPECT_EQ(PurseDirectoryDepth(), 1);
    // With null for length and data no GET RESPONSE follows, so the script has just one exchange
    // for each of the remaining selections.
    ASSERT_EQ(PurseCardSelect(PURSE_SELECT_DOWN_1, 0x5200, nullptr, nullptr), PP_OK);
    EXPECT_EQ(PurseDirectoryDepth(), 2);
    ASSERT_EQ(PurseCardSelect(PURSE_SELECT_CHILD, 0x4000, nullptr, nullptr), PP_OK);
    // Selecting a child leaves the depth at 2, since only the moves down and to the parent change
    // it here.
    EXPECT_EQ(PurseDirectoryDepth(), 2);
    // Two steps to the parent undo the two steps down: 2, 1, 0.
    ASSERT_EQ(PurseCardSelect(PURSE_SELECT_PARENT, 0, nullptr, nullptr), PP_OK);
    ASSERT_EQ(PurseCardSelect(PURSE_SELECT_PARENT, 0, nullptr, nullptr), PP_OK);
    EXPECT_EQ(PurseDirectoryDepth(), 0);
    // A failed selection leaves the depth; it never goes below 0.
    EXPECT_EQ(PurseCardSelect(PURSE_SELECT_PARENT, 0, nullptr, nullptr), PP_ERR_PURSE_NOT_FOUND);
    EXPECT_EQ(PurseDirectoryDepth(), 0);
    EXPECT_TRUE(card.Finished());
}

TEST(PurseCardSelect, ASuccessWithoutLengthCannotBringTheSelectionData) {
    support::ScriptedCard card;
    // A plain 90 00 tells no length, so GET RESPONSE goes out with length 00. The card then
    // returns a bare status, and the call must fail rather than report empty selection data.
    card.Expect(Hex("A0 A4 00 F1 02 30 00"), Hex("90 00"))
        .Expect(Hex("A0 C0 00 00 00"), Hex("90 00"));
    uint8_t data[PURSE_RESPONSE_MAX];
    int16_t length = -1;
    EXPECT_EQ(PurseCardSelect(PURSE_SELECT_CHILD, 0x3000, &length, data), PP_ERR_PURSE_LENGTH);
    EXPECT_TRUE(card.Finished());
}

TEST(PurseCardSelect, AResponseWithoutItsTagIsRefused) {
    support::ScriptedCard card;
    // The lengths agree on purpose: 61 04 announces four bytes and four arrive before the status.
    // Only the tag, 84 where 85 is required, can cause the refusal.
    card.Expect(Hex("A0 A4 00 F1 02 30 00"), Hex("61 04"))
        .Expect(Hex("A0 C0 00 00 04"), Hex("84 02 00 00 90 00"));
    uint8_t data[PURSE_RESPONSE_MAX];
    int16_t length = 0;
    EXPECT_EQ(PurseCardSelect(PURSE_SELECT_CHILD, 0x3000, &length, data), PP_ERR_PURSE_LENGTH);
}

TEST(PurseCardReadBinary, ALongReadGoesInPiecesOf96Bytes) {
    support::ScriptedCard card;
    // The offset travels in the third and fourth bytes and the piece length in the last: 200 bytes
    // are read as 96 at 0, 96 at 0x60 and 8 at 0xC0 (192).
    card.Expect(Hex("A0 B0 00 00 60"), Cat(Bytes(96, 0x11), Hex("90 00")))
        .Expect(Hex("A0 B0 00 60 60"), Cat(Bytes(96, 0x22), Hex("90 00")))
        .Expect(Hex("A0 B0 00 C0 08"), Cat(Bytes(8, 0x33), Hex("90 00")));
    uint8_t out[200] = {};
    ASSERT_EQ(PurseCardReadBinary(0, 200, out), PP_OK);
    // The bytes on both sides of the first seam and the last byte show that each piece lands right
    // behind the one before, with no status bytes left between them.
    EXPECT_EQ(out[95], 0x11);
    EXPECT_EQ(out[96], 0x22);
    EXPECT_EQ(out[199], 0x33);
    EXPECT_TRUE(card.Finished());
    EXPECT_EQ(PurseCardReadBinary(0, 0, out), PP_OK);  // nothing sent
}

TEST(PurseCardReadRecord, NotFoundAndAShortAnswerGiveTheirCodes) {
    support::ScriptedCard card;
    // All three reads ask for 0x18, that is 24 bytes. The second answer brings 10 and the third
    // none, both with a good status, so the length alone has to turn them down.
    card.Expect(Hex("A0 B2 00 02 18"), Hex("6A 83"))
        .Expect(Hex("A0 B2 00 02 18"), Cat(Bytes(10, 0x41), Hex("90 00")))
        .Expect(Hex("A0 B2 00 02 18"), Hex("90 00"));
    uint8_t out[24];
    EXPECT_EQ(PurseCardReadRecord(0x00, 0x02, 24, out), PP_ERR_PURSE_NOT_FOUND);
    EXPECT_EQ(PurseCardReadRecord(0x00, 0x02, 24, out), PP_ERR_PURSE_LENGTH);
    // A success without the record's bytes is refused too.
    EXPECT_EQ(PurseCardReadRecord(0x00, 0x02, 24, out), PP_ERR_PURSE_LENGTH);
}

TEST(PurseCardAuthenticate, TheCryptogramComesWithGetResponse) {
    support::ScriptedCard card;
    // The key number 3 goes in the fourth byte, and the ten data bytes are the eight of the
    // challenge followed by two zero bytes. The 0A announced in return is the object 85 08 with
    // its eight bytes.
    card.Expect(Hex("A0 88 00 03 0A 01 02 03 04 05 06 07 08 00 00"), Hex("61 0A"))
        .Expect(Hex("A0 C0 00 00 0A"), Hex("85 08 A1 A2 A3 A4 A5 A6 A7 A8 90 00"));
    const Bytes q = Hex("01 02 03 04 05 06 07 08");
    uint8_t z[8];
    ASSERT_EQ(PurseCardAuthenticate(3, q.data(), 0x0000, z), PP_OK);
    EXPECT_EQ(Bytes(z, z + 8), Hex("A1 A2 A3 A4 A5 A6 A7 A8"));
}

TEST(PurseProtectedCommand, TheInvalidationCommandCarriesHeaderValueAndMac) {
    support::ScriptedSam sam;
    support::ScriptedCard card;
    // The module computes over the five header bytes and the three value bytes 6E 52 00, with the
    // header's length byte still 00. A second command, 01 5A, then fetches the eight MAC bytes.
    sam.Expect(Hex("01 54 00 00 08 A0 04 00 00 00 6E 52 00"), Hex("90 00"))
        .Expect(Hex("01 5A 00 00 08"), Hex("C1 C2 C3 C4 C5 C6 C7 C8 90 00"));
    // The outer length 10 covers the eight bytes given to the module and the eight of the MAC. The
    // inner header must stay exactly as the module saw it, or the MAC would no longer match the
    // data.
    card.Expect(Hex("A0 04 00 00 10 A0 04 00 00 00 6E 52 00 C1 C2 C3 C4 C5 C6 C7 C8"),
                Hex("90 00"));
    EXPECT_EQ(PurseCardCommand(PP_SLOT_SAM, SAM_KIND_CLASS01, 0x6E5200, 0x04), PP_OK);
    EXPECT_TRUE(card.Finished());
}

TEST(PurseProtectedCommand, AnUpdateOf12BytesSends37BytesAndTheModuleComputesOver24) {
    support::ScriptedSam sam;
    support::ScriptedCard card;
    sam.Atr(Hex(kIsoAtr)).Expect(Hex(kIsoMf), Hex(kIsoFci));
    // Starting the module here uses up the ATR and the master file selection, so the MAC
    // computation is the next module command in the script.
    ASSERT_EQ(SamStartup(true), PP_OK);
    // The same twelve bytes that PurseDebitData builds for an amount of 100 and a counter of 16.
    const Bytes data = Hex("00 00 64 74 00 00 10 00 00 00 00 00");
    // Header 5, value 3 and data 12 make 20, and four zero bytes fill this up to 24, a multiple of
    // 8. The inner length byte stays 0C, the length of the data without the filling.
    const Bytes input =
        Cat(Cat(Hex("A0 D6 00 00 0C C4 52 10"), data), Hex("00 00 00 00"));  // 24 bytes
    sam.Expect(Cat(Hex("00 2A 8E 80 18"), input), Hex("D1 D2 D3 D4 D5 D6 D7 D8 90 00"));
    // The outer length 0x20 is 24 bytes of input and 8 of MAC; with the five bytes of the outer
    // header this gives the 37 checked below.
    card.Expect(Cat(Cat(Hex("A0 D6 00 00 20"), input), Hex("D1 D2 D3 D4 D5 D6 D7 D8")),
                Hex("90 00"));
    EXPECT_EQ(
        PurseCardUpdateBinary(PP_SLOT_SAM, SAM_KIND_INTERINDUSTRY, 0xC45210, 0, 12, data.data()),
        PP_OK);
    ASSERT_EQ(card.Sent().size(), 1u);
    EXPECT_EQ(card.Sent()[0].size(), 37u);
    SamStartup(false);
}

TEST(PurseProtectedCommand, TooMuchDataOrAModuleFailureSendsNothingToTheCard) {
    support::ScriptedSam sam;
    support::ScriptedCard card;
    const Bytes data(25, 0x00);
    // No module exchange is scripted for the two updates of 25 bytes: they are to be turned down
    // before a MAC is asked for.
    EXPECT_EQ(PurseCardUpdateBinary(PP_SLOT_SAM, SAM_KIND_CLASS01, 0, 0, 25, data.data()),
              PP_ERR_PURSE_REJECTED);
    EXPECT_EQ(PurseCardUpdateRecord(PP_SLOT_SAM, SAM_KIND_CLASS01, 0, 0, 2, 25, data.data()),
              PP_ERR_PURSE_REJECTED);
    // The card's own slot is not accepted as the place of a module.
    EXPECT_EQ(PurseCardCommand(PP_SLOT_CARD, SAM_KIND_CLASS01, 0, 0x04), PP_ERR_SLOT);
    // The module refuses the data, so no 01 5A is expected after it. Without a MAC there is
    // nothing to send to the card.
    sam.Expect(Hex("01 54 00 00 08 A0 04 00 00 00 6E 52 00"), Hex("69 85"));
    EXPECT_EQ(PurseCardCommand(PP_SLOT_SAM, SAM_KIND_CLASS01, 0x6E5200, 0x04), PP_ERR_SAM_FAILURE);
    // Checked once at the end, so it holds for all four calls above.
    EXPECT_TRUE(card.Sent().empty());
}

TEST(PurseInternalAuthenticate, ChecksItsLengthAndTheCryptogramObject) {
    support::ScriptedCard card;
    const Bytes nine(9, 0x30);
    uint8_t out[8];
    // Nine bytes are one more than the eight-byte challenge used below; the call must fail before
    // the card sees a command.
    EXPECT_EQ(PurseInternalAuthenticate(0x98, nine.data(), 9, out), PP_ERR_INTERNAL);
    EXPECT_TRUE(card.Sent().empty());
    const Bytes challenge = Hex("32 30 32 35 30 31 31 30");
    // The second answer is consistent in itself, with length 07 and seven bytes, but the
    // cryptogram has to be eight bytes long. A good status does not save it.
    card.Expect(Cat(Hex("00 88 00 98 08"), challenge), Hex("80 08 01 02 03 04 05 06 07 08 90 00"))
        .Expect(Cat(Hex("00 88 00 98 08"), challenge), Hex("80 07 01 02 03 04 05 06 07 90 00"));
    ASSERT_EQ(PurseInternalAuthenticate(0x98, challenge.data(), 8, out), PP_OK);
    EXPECT_EQ(Bytes(out, out + 8), Hex("01 02 03 04 05 06 07 08"));
    EXPECT_EQ(PurseInternalAuthenticate(0x98, challenge.data(), 8, out), PP_ERR_CARD_CODING);
}

TEST(PurseGetData, TheAnswerDataOrACodeForTooMany) {
    support::ScriptedCard card;
    // The tag 0x00CF fills the third and fourth bytes, and the length 00 leaves it to the card how
    // much it returns.
    card.Expect(Hex("00 CA 00 CF 00"), Hex("00 00 08 90 00"))
        .Expect(Hex("00 CA 00 CF 00"), Hex("00 00 08 90 00"))
        .Expect(Hex("00 CA 00 CF 00"), Hex("6A 88"));
    uint8_t out[8];
    int16_t length = 0;
    ASSERT_EQ(PurseGetData(0x00CF, 8, &length, out), PP_OK);
    EXPECT_EQ(length, 3);
    // The same three bytes do not fit a limit of 2, and the call reports this instead of cutting
    // the data short.
    EXPECT_EQ(PurseGetData(0x00CF, 2, &length, out), PP_ERR_INTERNAL);
    // Only an upper bound is checked, so the exact code for 6A 88 may lie at or below
    // PP_ERR_CARD_STATUS.
    EXPECT_LE(PurseGetData(0x00CF, 8, &length, out), PP_ERR_CARD_STATUS);
}

TEST(PurseAppendRecord, TheCardsAnswersGiveTheirCodes) {
    const Bytes data(37, 0x5A);
    // The fourth byte is the SFI shifted left by three with 3 added, 5 * 8 + 3 = 0x2B; the length
    // 0x2D is 37 data bytes and 8 of MAC.
    const Bytes header = Hex("A4 DC 00 2B 2D");  // SFI 5
    // Class-01: header, value, data, 80 and zeros to 48 bytes.
    Bytes input = Cat(Cat(header, Hex("C4 00 01")), data);
    // Header 5, value 3 and data 37 make 45; the 80 makes 46, and two zeros reach 48, the 0x30 in
    // the module command.
    input.push_back(0x80);
    while (input.size() % 8 != 0) input.push_back(0x00);
    // The flag is 1 only for the answer that brings eight bytes; a bare 90 00 is a success too,
    // but leaves nothing to read in the output.
    struct Case {
        const char* answer;
        int16_t code;
        uint8_t flag;
    } cases[] = {
        {"96 02", PP_ERR_PURSE_CARD_AMOUNT, 0},
        {"96 03", PP_ERR_PURSE_AMOUNT, 0},
        {"90 00", PP_OK, 0},
        {"01 02 B1 B2 B3 B4 B5 B6 B7 B8 90 00", PP_OK, 1},
        {"69 88", PP_ERR_CARD_CODING, 0},
    };
    for (const Case& c : cases) {
        // New scripts for each round, so an exchange left over from one answer cannot serve the
        // next.
        support::ScriptedSam sam;
        support::ScriptedCard card;
        sam.Expect(Cat(Hex("01 54 00 00 30"), input), Hex("90 00"))
            .Expect(Hex("01 5A 00 00 08"), Hex("E1 E2 E3 E4 E5 E6 E7 E8 90 00"));
        // The card gets header, data and MAC only. The value and the padding were input to the
        // module and are not transmitted.
        card.Expect(Cat(Cat(header, data), Hex("E1 E2 E3 E4 E5 E6 E7 E8")), Hex(c.answer));
        // Neither 0 nor 1, so the check below proves that the call sets the flag on every path,
        // the failures included.
        uint8_t flag = 7;
        uint8_t out[8] = {};
        EXPECT_EQ(PurseAppendRecord(SAM_KIND_CLASS01, 5, 0xC40001, 37, data.data(), &flag, out),
                  c.code)
            << c.answer;
        EXPECT_EQ(flag, c.flag) << c.answer;
        if (c.flag == 1) {
            // The two bytes 01 02 in front of the cryptogram are skipped.
            EXPECT_EQ(Bytes(out, out + 8), Hex("B1 B2 B3 B4 B5 B6 B7 B8"));
        }
    }
}

TEST(PurseAppendRecord, A61AnswerIsFollowedByGetResponse) {
    support::ScriptedSam sam;
    support::ScriptedCard card;
    const Bytes data(4, 0x01);
    const Bytes header = Hex("A4 DC 00 1B 0C");  // SFI 3
    // The interindustry input is header 5, value 3 and data 4, that is 12 or 0C, without the 80
    // and zeros that the class-01 module gets.
    sam.Expect(Cat(Cat(Hex("00 2A 8E 80 0C"), header), Cat(Hex("00 00 00"), data)),
               Hex("F1 F2 F3 F4 F5 F6 F7 F8 90 00"));
    // 61 0A stands for ten bytes: two that are skipped, as in the direct answer, and the eight of
    // the output, so the last one, 18, ends up in out[7].
    card.Expect(Cat(Cat(header, data), Hex("F1 F2 F3 F4 F5 F6 F7 F8")), Hex("61 0A"))
        .Expect(Hex("00 C0 00 00 0A"), Hex("00 00 11 12 13 14 15 16 17 18 90 00"));
    uint8_t flag = 0;
    uint8_t out[8] = {};
    EXPECT_EQ(PurseAppendRecord(SAM_KIND_INTERINDUSTRY, 3, 0, 4, data.data(), &flag, out), PP_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(out[7], 0x18);
    // 41 bytes are too many, whereas the 37 of the test before are accepted.
    const Bytes many(41, 0);
    EXPECT_EQ(PurseAppendRecord(SAM_KIND_INTERINDUSTRY, 3, 0, 41, many.data(), &flag, out),
              PP_ERR_INTERNAL);
}

// The purse key set-up on an interindustry module: with K = FF the environment carries 23
// bytes, with a key number 31 (the 94 object holding 16).
TEST(PurseKeySetup, AnInterindustryModuleGetsKeyReferenceChallengeAndDiversification) {
    // The diversification bytes take twelve digits of this number, 234567890123, leaving out the
    // first three and the last one, and put 00 in front: 00 23 45 67 89 01 23.
    PurseSessionSetPan("6012345678901234");
    for (uint8_t key : {static_cast<uint8_t>(PURSE_KEY_NONE), static_cast<uint8_t>(3)}) {
        // Drops what is known of the module, so that each round goes through the ATR and the
        // master file selection again.
        SamForget();
        support::ScriptedSam sam;
        support::ScriptedCard card;
        sam.Atr(Hex(kIsoAtr)).Expect(Hex(kIsoMf), Hex(kIsoFci));
        const Bytes q1 = Hex("11 11 11 11 11 11 11 11");
        const Bytes q2 = Hex("22 22 22 22 22 22 22 22");
        if (key != PURSE_KEY_NONE) {
            // With a key number the card is asked for two challenges. The first must come before
            // the A0 E6 command naming the key, and the second after it.
            card.Expect(Hex("A0 84 00 00 08"), Cat(q1, Hex("90 00")))
                .Expect(Hex("A0 E6 00 03 00"), Hex("90 00"));
        }
        card.Expect(Hex("A0 84 00 00 08"), Cat(q2, Hex("90 00")));
        // The 87 object holds the challenge fetched last, q2. The earlier one, q1, goes behind the
        // diversification bytes in the 94 object, so swapping the two would break the environment.
        Bytes env = Cat(Hex("84 01 37 87 08"), q2);
        env = Cat(env, key == PURSE_KEY_NONE ? Hex("94 08 52 00 23 45 67 89 01 23")
                                             : Cat(Hex("94 10 52 00 23 45 67 89 01 23"), q1));
        Bytes command = Hex("00 22 41 B4");
        command.push_back(static_cast<uint8_t>(env.size()));
        sam.Expect(Cat(command, env), Hex("90 00"));
        EXPECT_EQ(PurseKeySetup(0x5200, 0x52, 0x01, key), PP_OK);
        EXPECT_EQ(env.size(), key == PURSE_KEY_NONE ? 23u : 31u);
        EXPECT_TRUE(sam.Finished());
        SamStartup(false);
    }
}

TEST(PurseKeySetup, AnInterindustryModuleWithoutAKeyReferenceGivesMinus7) {
    SamForget();
    support::ScriptedSam sam;
    support::ScriptedCard card;
    sam.Atr(Hex(kIsoAtr)).Expect(Hex(kIsoMf), Hex(kIsoFci));
    // The module is started, but 0x53 gives no key reference, so the call ends before it asks the
    // card for a challenge.
    EXPECT_EQ(PurseKeySetup(0x5300, 0x53, 0x01, PURSE_KEY_NONE), PP_ERR_INTERNAL);
    EXPECT_TRUE(card.Sent().empty());
    SamStartup(false);
}

// On a class-01 module the key file is selected once while the module stays powered.
TEST(PurseKeySetup, AClass01ModuleSelectsTheKeyFileOnceWhilePowered) {
    PurseSessionSetPan("6012345678901234");
    SamForget();
    support::ScriptedSam sam;
    support::ScriptedCard card;
    const Bytes q = Hex("33 33 33 33 33 33 33 33");
    // The second argument picks the key file (52 gives 6F 52, 62 gives 6F 62) and the third goes
    // into the 01 E8 command. The diversification data begin with 52 even for key file 62, so that
    // byte follows the first argument.
    sam.Expect(Hex("01 A4 02 00 02 6F 52"), Hex("90 00"))
        .Expect(Hex("01 A4 02 00 01 C3"), Hex("90 00"))
        .Expect(Hex("01 86 00 00 08 52 00 23 45 67 89 01 23"), Hex("90 00"))
        .Expect(Hex("01 E8 01 00 00"), Hex("90 00"))
        .Expect(Cat(Hex("01 86 00 00 08"), q), Hex("90 00"))
        // The second set-up: the module was started, the key file stays selected.
        .Expect(Hex("01 86 00 00 08 52 00 23 45 67 89 01 23"), Hex("90 00"))
        .Expect(Hex("01 E8 02 00 00"), Hex("90 00"))
        .Expect(Cat(Hex("01 86 00 00 08"), q), Hex("90 00"))
        // Another key file: back to the master file first.
        .Expect(Hex("01 A4 00 00 01 00"), Hex("90 00"))
        .Expect(Hex("01 A4 01 00 02 6F 62"), Hex("90 00"))
        .Expect(Hex("01 A4 02 00 01 C3"), Hex("90 00"))
        .Expect(Hex("01 86 00 00 08 52 00 23 45 67 89 01 23"), Hex("90 00"))
        .Expect(Hex("01 E8 02 00 00"), Hex("90 00"))
        .Expect(Cat(Hex("01 86 00 00 08"), q), Hex("90 00"));
    // Each set-up asks the card for a new challenge, even when the key file selection is skipped.
    for (int i = 0; i < 3; ++i) card.Expect(Hex("A0 84 00 00 08"), Cat(q, Hex("90 00")));
    EXPECT_EQ(PurseKeySetup(0x5200, 0x52, 0x01, PURSE_KEY_NONE), PP_OK);
    EXPECT_EQ(PurseKeySetup(0x5200, 0x52, 0x02, PURSE_KEY_NONE), PP_OK);
    EXPECT_EQ(PurseKeySetup(0x5200, 0x62, 0x02, PURSE_KEY_NONE), PP_OK);
    // A script used up completely shows that no step was left out; a second selection of the key
    // file would not match it either.
    EXPECT_TRUE(sam.Finished());
    EXPECT_TRUE(card.Finished());
    SamStartup(false);
}

TEST(ChipPurseKeySetup, BothModuleKindsGetTheCardNumberOfTheStore) {
    StoreClear();
    // The stored number has ten bytes; the module is given its first three in one step and its
    // last eight in another, so the byte 34 occurs in both.
    const Bytes number = Hex("60 12 34 56 78 90 12 34 56 7F");
    ASSERT_EQ(StoreAdd(0xDF5D, 10, number.data(), nullptr), PP_OK);
    g_purseApp.wAppId = 0x5200;
    {
        SamForget();
        support::ScriptedSam sam;
        // The class-01 module derives in two steps, each an 01 86 with eight bytes followed by 01
        // E8: first 60 12 34 02 and zeros, then the last eight bytes of the number. A block of
        // eight zeros closes the set-up; no card takes part.
        sam.Expect(Hex("01 A4 02 00 02 6F 82"), Hex("90 00"))
            .Expect(Hex("01 A4 02 00 01 C3"), Hex("90 00"))
            .Expect(Hex("01 A0 00 00 02"), Hex("C3 90 90 00"))
            .Expect(Hex("01 86 00 00 08 60 12 34 02 00 00 00 00"), Hex("90 00"))
            .Expect(Hex("01 E8 02 02 00"), Hex("90 00"))
            .Expect(Hex("01 86 00 00 08 34 56 78 90 12 34 56 7F"), Hex("90 00"))
            .Expect(Hex("01 E8 02 02 00"), Hex("90 00"))
            .Expect(Hex("01 86 00 00 08 00 00 00 00 00 00 00 00"), Hex("90 00"));
        EXPECT_EQ(ChipPurseKeySetup(CHIP_PURSE_KEY_DEBIT), PP_OK);
        EXPECT_TRUE(sam.Finished());
        SamStartup(false);
    }
    {
        SamForget();
        support::ScriptedSam sam;
        // The interindustry module gets it all in one command. The second half of the 94 object is
        // the complement of the first, 34 giving CB and 7F giving 80; the length 0x15 is 3 + 18.
        sam.Atr(Hex(kIsoAtr))
            .Expect(Hex(kIsoMf), Hex(kIsoFci))
            .Expect(Hex("00 22 41 A4 15 84 01 44 94 10 34 56 78 90 12 34 56 7F"
                        " CB A9 87 6F ED CB A9 80"),
                    Hex("90 00"));
        EXPECT_EQ(ChipPurseKeySetup(CHIP_PURSE_KEY_AUTH), PP_OK);
        EXPECT_TRUE(sam.Finished());
        SamStartup(false);
    }
    {
        SamForget();
        support::ScriptedSam sam;
        // The answer begins with C4 where the successful set-up above had C3, and the call stops
        // there: no diversification follows.
        sam.Expect(Hex("01 A4 02 00 02 6F 82"), Hex("90 00"))
            .Expect(Hex("01 A4 02 00 01 C3"), Hex("90 00"))
            .Expect(Hex("01 A0 00 00 02"), Hex("C4 90 90 00"));
        EXPECT_EQ(ChipPurseKeySetup(CHIP_PURSE_KEY_AUTH), PP_ERR_SAM_FAILURE);
        SamStartup(false);
    }
    // The application record is global, so it is cleared for the tests that run later.
    g_purseApp = PurseAppRecord{};
}

TEST(PurseInvalidate, ClosesTheSessionOnceTheParentIsSelectedWhateverTheCardAnswers) {
    PurseSessionForget();
    PurseSessionSetPan("6012345678901234");
    g_purseApp.wAppId = 0x5200;
    g_purseSession.wPurseKind = PURSE_KIND_CARD;
    SamForget();
    support::ScriptedSam sam;
    support::ScriptedCard card;
    // The parent is selected first, and only then is the challenge requested, which the card
    // refuses with 6A 86. No invalidation command can follow without it.
    card.Expect(Hex("A0 A4 03 00 00"), Hex("90 00")).Expect(Hex("A0 84 00 00 08"), Hex("6A 86"));
    // The module is prepared up to the key derivation before the challenge fails. The
    // diversification data start with 50 here, not with the 52 of the application.
    sam.Expect(Hex("01 A4 02 00 02 6F 52"), Hex("90 00"))
        .Expect(Hex("01 A4 02 00 01 C3"), Hex("90 00"))
        .Expect(Hex("01 86 00 00 08 50 00 23 45 67 89 01 23"), Hex("90 00"))
        .Expect(Hex("01 E8 00 00 00"), Hex("90 00"));
    EXPECT_EQ(PurseInvalidate(), PP_ERR_PURSE_REJECTED);
    // The session is closed although the call returned an error, so a caller must not take the
    // code as a sign that the session is still open.
    EXPECT_EQ(g_purseSession.wPurseKind, PURSE_KIND_NONE);
    SamStartup(false);

    // A chip purse application: nothing is sent.
    g_purseSession.wPurseKind = PURSE_KIND_CHIP;
    EXPECT_EQ(PurseInvalidate(), PP_OK);
    // For this kind the success means that nothing was done, and the session stays as it was.
    EXPECT_EQ(g_purseSession.wPurseKind, PURSE_KIND_CHIP);
    PurseSessionForget();
    g_purseApp = PurseAppRecord{};
}

}  // namespace
}  // namespace tk_test

// The chip purse application against a scripted card and module: the selection answer's
// objects and their checks against the purse parameters, the cardholder record, the card
// authentication with a class-01 module, and what the card request and the purse session get.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "config/fake_records.h"
#include "config/purse_params.h"
#include "emv/store.h"
#include "purse/chip_purse.h"
#include "purse/purse_records.h"
#include "purse/purse_session.h"
#include "sam/sam_startup.h"
#include "support/card_outputs.h"
#include "support/hex.h"
#include "support/scripted_card.h"
#include "support/scripted_sam.h"
#include "tornikel.h"

namespace tk_test {
namespace {

using support::Bytes;
using support::Hex;

// The default DF name in Card is this same AID, so a selection answer passes the name check unless
// a case replaces dfName. kSelect spells out the same seven bytes behind its length 07 and has to
// change with it.
const char kAid[] = "A0 00 00 01 23 45 01";
const char kSelect[] = "00 A4 04 00 07 A0 00 00 01 23 45 01";
// READ RECORD for record 1 of short file 4: P2 24 is 4 << 3 with the low bits 100, which make P1 a
// record number.
const char kReadHolder[] = "00 B2 01 24 00";
const char kOperator[] = "OPR9862,R$  .1";

// An empty part adds nothing, which HolderRecord relies on to leave the name object out
// altogether.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One object: tag bytes, a one-byte length, the value.
Bytes Tlv(const char* tag, const Bytes& value) {
    // Tlv("5F 24", 27 12 31) gives 5F 24 03 27 12 31. The single length byte holds only for values
    // under 128 bytes: BER needs the long form from there on, and the cast would cut a size above
    // 255. Nested calls build templates from the inside out, so the outer lengths follow by
    // themselves.
    Bytes out = Hex(tag);
    out.push_back(static_cast<uint8_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// The parts of a card that the cases change.
struct Card {
    // The defaults describe a card that passes. The case table fills this struct by position and
    // from the front, so the order of the fields matters: a new field in the middle would shift
    // the values of the existing rows.
    const char* dfName = kAid;
    // Ten bytes of packed digits. Here they are 19 digits and one F as filler; a value of nine
    // bytes is refused as card data.
    const char* number = "60 12 34 56 78 90 12 34 56 7F";
    const char* currency = "09 86";
    const char* exponent = "02";
    // With 00 the card is accepted without any command to the module. The lists beginning with 80
    // in the later tests lead to card authentication, and the tags after the 80 name the objects
    // that go into it.
    const char* authList = "00";
    const char* expiry = "27 12 31";
    // Wraps the expiry date in a template E5 inside E6 instead of placing it in E6 directly; the
    // date must be found in both places.
    bool expiryInE5 = false;
    const char* effective = "20 01 01";
    bool name = true;
};

// The answer is two templates one after the other, 6F with the DF name and card number, then E6
// with the purse data, and the status 90 00 behind them. The card number lies three levels deep,
// in DF5D within BF0C within A5.
Bytes SelectAnswer(const Card& c) {
    const Bytes fci =
        Tlv("6F",
            Cat({Tlv("84", Hex(c.dfName)), Tlv("A5", Tlv("BF 0C", Tlv("DF 5D", Hex(c.number))))}));
    const Bytes expiry = Tlv("5F 24", Hex(c.expiry));
    // C3 holds the balance: 27 10 is 10000, the value the session must show and the bytes that
    // enter the authentication when the list names C3.
    const Bytes purse =
        Tlv("E6", Cat({Tlv("9F 42", Hex(c.currency)), Tlv("9F 44", Hex(c.exponent)),
                       Tlv("C3", Hex("27 10")), Tlv("5F 32", Hex("00 07")),
                       Tlv("DF 09", Hex(c.authList)), c.expiryInE5 ? Tlv("E5", expiry) : expiry}));
    return Cat({fci, purse, Hex("90 00")});
}

// A record that is read but has no 5F20 is refused as card data, while a missing record (6A 83) is
// accepted without name or effective date. That is why name = false drops the object here and the
// missing record is scripted through recordAnswer.
Bytes HolderRecord(const Card& c) {
    Bytes name = {'S', 'I', 'L', 'V', 'A', '/', 'A', 'N', 'A'};
    return Cat(
        {Tlv("5F 25", Hex(c.effective)), c.name ? Tlv("5F 20", name) : Bytes{}, Hex("90 00")});
}

// The code under test works on global settings, session and module state, so the fixture puts
// these into a known condition before each test. Tests that loop over several cards have to repeat
// the part they change in each round.
class ChipPurseTest : public ::testing::Test {
   protected:
    void SetUp() override {
        PurseSessionForget();
        SamForget();
        PurseRecordsSet(records, PurseAppRecord1());
        g_purseApp = PurseAppRecord{};
        // Thirty days separate the two expiry cases dated 10 January 2025: a card expired on 15
        // December 2024 is 26 days over and passes, one expired on 1 December is 40 days over and
        // is refused.
        g_purseApp.wGraceDays = 30;
        g_terminalSettings.bVerifyExp = 1;
    }
    void TearDown() override { g_purseApp = PurseAppRecord{}; }
    // A null date stands for a request without a date: the expiry check is then left out even with
    // VerifyExp on, though the expiry date must still be decimal.
    int16_t Run(const char* date) {
        request = outputs.Request(30, PP_MODE_PURSE);
        request.pszDate = date;
        const Bytes aid = Hex(kAid);
        return PurseChipApplication(&request, aid.data(), static_cast<int16_t>(aid.size()),
                                    kOperator);
    }

    FakeRecords records;
    support::CardOutputs outputs;
    CardRequest request{};
};

// recordRead tells how far the application gets. It is false where the selection answer alone
// decides the refusal, and true where the holder record is asked for, even if that record then
// leads to the refusal, as with a card not yet effective.
struct Case {
    const char* name;
    Card card;
    const char* date;
    bool verifyExp;
    bool recordRead;           // READ RECORD is sent
    const char* recordAnswer;  // null: the holder record of the card
    int16_t code;
};

// clang-format off
const std::vector<Case> kCases = {
    {"a purse without authentication", {}, "20250110", true, true, nullptr, PP_OK},
    {"the DF name differs from the AID", {"A0 00 00 01 23 45 02"}, "20250110", true, false,
     nullptr, PP_ERR_CARD_DATA},
    {"a card number of 9 bytes", {kAid, "60 12 34 56 78 90 12 34 56"}, "20250110", true, false,
     nullptr, PP_ERR_CARD_DATA},
    {"a currency digit that is not decimal", {kAid, Card{}.number, "09 8A"}, "20250110", true,
     false, nullptr, PP_ERR_CARD_DATA},
    {"a currency that no product takes", {kAid, Card{}.number, "09 78"}, "20250110", true,
     false, nullptr, PP_ERR_NOT_ACCEPTED},
    {"another currency, VerifyExp off", {kAid, Card{}.number, "09 78"}, "20250110", false, true,
     nullptr, PP_OK},
    {"another exponent", {kAid, Card{}.number, "09 86", "03"}, "20250110", true, false, nullptr,
     PP_ERR_PURSE_CURRENCY},
    {"an exponent that is not decimal", {kAid, Card{}.number, "09 86", "0B"}, "20250110", false,
     false, nullptr, PP_ERR_CARD_DATA},
    {"expired beyond the grace period",
     {kAid, Card{}.number, "09 86", "02", "00", "24 12 01"}, "20250110", true, false, nullptr,
     PP_ERR_CARD_EXPIRED},
    {"expired within the grace period",
     {kAid, Card{}.number, "09 86", "02", "00", "24 12 15"}, "20250110", true, true, nullptr,
     PP_OK},
    {"expired, no date", {kAid, Card{}.number, "09 86", "02", "00", "24 12 01"}, nullptr, true,
     true, nullptr, PP_OK},
    {"expired, VerifyExp off", {kAid, Card{}.number, "09 86", "02", "00", "24 12 01"},
     "20250110", false, true, nullptr, PP_OK},
    {"the expiry date from E5", {kAid, Card{}.number, "09 86", "02", "00", "24 12 01", true},
     "20250110", true, false, nullptr, PP_ERR_CARD_EXPIRED},
    {"an expiry date that is not decimal",
     {kAid, Card{}.number, "09 86", "02", "00", "27 1A 31"}, nullptr, false, false, nullptr,
     PP_ERR_CARD_DATA},
    {"not yet effective",
     {kAid, Card{}.number, "09 86", "02", "00", "27 12 31", false, "25 02 01"}, "20250110", true,
     true, nullptr, PP_ERR_CARD_NOT_EFFECTIVE},
    {"not yet effective, VerifyExp off",
     {kAid, Card{}.number, "09 86", "02", "00", "27 12 31", false, "25 02 01"}, "20250110",
     false, true, nullptr, PP_OK},
    {"no cardholder name",
     {kAid, Card{}.number, "09 86", "02", "00", "27 12 31", false, "20 01 01", false},
     "20250110", true, true, nullptr, PP_ERR_CARD_DATA},
    {"no holder record: no effective date, no name", {}, "20250110", true, true, "6A 83",
     PP_OK},
};
// clang-format on

TEST_F(ChipPurseTest, ThePurseObjectsAreCheckedInTurn) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Without this, the chip purse session of an accepted card could still be there when the
        // next card is refused, and the check of wPurseKind would judge the wrong round.
        PurseSessionForget();
        // VerifyExp governs more than the dates: with it off, a currency that no product takes is
        // accepted too. Malformed data are still refused, as the exponent 0B and the expiry 27 1A
        // 31 show.
        g_terminalSettings.bVerifyExp = c.verifyExp ? 1 : 0;
        // Run is not handed the two doubles, so they must exist before it is called. New ones in
        // each round keep the leftover commands of one case out of the next.
        support::ScriptedCard card;
        support::ScriptedSam sam;
        card.Expect(Hex(kSelect), SelectAnswer(c.card));
        if (c.recordRead) {
            card.Expect(Hex(kReadHolder),
                        c.recordAnswer != nullptr ? Hex(c.recordAnswer) : HolderRecord(c.card));
        }
        EXPECT_EQ(Run(c.date), c.code);
        EXPECT_TRUE(card.Finished());
        // No row of the table has a list other than 00, so the module must stay untouched whatever
        // the result.
        EXPECT_TRUE(sam.Sent().empty());
        EXPECT_EQ(g_purseSession.wPurseKind, c.code == PP_OK ? PURSE_KIND_CHIP : PURSE_KIND_NONE);
    }
}

TEST_F(ChipPurseTest, TheCardRequestAndTheSessionGetTheCardData) {
    struct Output {
        const char* number;
        const char* track2;
        const char* pan;
    };
    // The first number has 19 digits and comes out the same everywhere. The second has 20: track 2
    // keeps them, the PAN is cut to 19. In the third, FF F0 gives just a 0 behind the first 16
    // digits, so an F is skipped wherever it stands and does not end the number.
    for (const Output& o :
         {Output{"60 12 34 56 78 90 12 34 56 7F", "6012345678901234567", "6012345678901234567"},
          Output{"60 12 34 56 78 90 12 34 56 78", "60123456789012345678", "6012345678901234567"},
          Output{"60 12 34 56 78 90 12 34 FF F0", "60123456789012340", "60123456789012340"}}) {
        SCOPED_TRACE(o.number);
        PurseSessionForget();
        Card c;
        c.number = o.number;
        support::ScriptedCard card;
        card.Expect(Hex(kSelect), SelectAnswer(c)).Expect(Hex(kReadHolder), HolderRecord(c));
        EXPECT_EQ(Run("20250110"), PP_OK);
        EXPECT_STREQ(outputs.track2, o.track2);
        EXPECT_STREQ(outputs.pan, o.pan);
        EXPECT_STREQ(outputs.name, "SILVA/ANA");
        // The session keeps the number as track 2 has it, with 20 digits in the second case, and
        // not the shortened PAN of the card request.
        EXPECT_STREQ(g_purseSession.szPan, o.track2);
        EXPECT_STREQ(g_purseSession.szName, "SILVA/ANA");
        EXPECT_EQ(g_purseSession.dwBalance, 10000u);
        EXPECT_EQ(g_purseSession.iLogPos, PURSE_LOG_POS_UNKNOWN);
    }
}

TEST_F(ChipPurseTest, TheSelectionRefusedGivesItsCode) {
    struct Refusal {
        const char* answer;
        bool getResponse;
        int16_t code;
    };
    // 62 83 is a warning, so the application still fetches the answer with GET RESPONSE before it
    // reports the card as blocked; the three error statuses end the selection at once.
    for (const Refusal& r :
         {Refusal{"6A 81", false, PP_ERR_CARD_BLOCKED}, Refusal{"62 83", true, PP_ERR_CARD_BLOCKED},
          Refusal{"6A 82", false, PP_ERR_CARD_CODING},
          Refusal{"69 85", false, PP_ERR_CARD_CODING}}) {
        SCOPED_TRACE(r.answer);
        support::ScriptedCard card;
        card.Expect(Hex(kSelect), Hex(r.answer));
        // This answer is a plain 90 00 without data, so the blocked code can only come from the 62
        // 83 kept from the SELECT.
        if (r.getResponse) card.Expect(Hex("00 C0 00 00 00"), Hex("90 00"));
        EXPECT_EQ(Run("20250110"), r.code);
        EXPECT_TRUE(card.Finished());
    }
}

// A class-01 module: the chip purse key, the card's counter, INTERNAL AUTHENTICATE with key 8
// and the challenge, and the module's verdict over header, counter + 1, challenge and the
// listed objects, padded with 80 00...
TEST_F(ChipPurseTest, AClass01ModuleAuthenticatesTheCardWithTheDateOrTheFixedChallenge) {
    // The challenge column is the date in ASCII: "20250110" becomes 32 30 32 35 30 31 31 30. A
    // short date is filled up with 00 bytes, and without a date eight characters '0' (30) are
    // used.
    struct Auth {
        const char* date;
        const char* challenge;
        const char* verdict;
        int16_t code;
    };
    // A date shorter than its 8 characters (held in a buffer of its own size) is taken up to
    // its end; the dates are not checked with VerifyExp off.
    const std::vector<char> shortDate = {'2', '0', '2', '5', '\0'};
    g_terminalSettings.bVerifyExp = 0;
    for (const Auth& a :
         {Auth{"20250110", "32 30 32 35 30 31 31 30", "90 00", PP_OK},
          Auth{shortDate.data(), "32 30 32 35 00 00 00 00", "90 00", PP_OK},
          Auth{nullptr, "30 30 30 30 30 30 30 30", "90 00", PP_OK},
          Auth{"20250110", "32 30 32 35 30 31 31 30", "6A 80", PP_ERR_SAM_REFUSED}}) {
        SCOPED_TRACE(a.verdict);
        SCOPED_TRACE(a.date != nullptr ? a.date : "no date");
        PurseSessionForget();
        // The script below begins with the choice of the key file, so what the previous round left
        // selected in the module must be forgotten first.
        SamForget();
        Card c;
        // The leading 80 is not taken as a tag. The module's input holds the bare values in the
        // order of the list, without tags and lengths: 09 86, then 27 10, then 27 12 31.
        c.authList = "80 9F 42 C3 5F 24 9F 99";  // 9F99 is not in the store
        support::ScriptedCard card;
        support::ScriptedSam sam;
        // The counter 00 01 FF is chosen for its carry: one more is 00 02 00, which is what the
        // module must be given. The card's answer is an object 80 with the 8-byte cryptogram, and
        // only those eight bytes go on to the module.
        card.Expect(Hex(kSelect), SelectAnswer(c))
            .Expect(Hex(kReadHolder), HolderRecord(c))
            .Expect(Hex("00 CA 00 CF 00"), Hex("00 01 FF 90 00"))
            .Expect(Hex(std::string("00 88 00 98 08 ") + a.challenge),
                    Hex("80 08 11 22 33 44 55 66 77 88 90 00"));
        // The key is derived in two steps from the ten-byte card number: first its bytes 60 12 34
        // filled with zeros, then its last eight bytes, so the third byte 34 occurs in both. A
        // block of eight zeros precedes the verdict, whose length 20 is 24 bytes of input and 8 of
        // cryptogram.
        sam.Expect(Hex("01 A4 02 00 02 6F 82"), Hex("90 00"))
            .Expect(Hex("01 A4 02 00 01 C3"), Hex("90 00"))
            .Expect(Hex("01 A0 00 00 02"), Hex("C3 90 90 00"))
            .Expect(Hex("01 86 00 00 08 60 12 34 00 00 00 00 00"), Hex("90 00"))
            .Expect(Hex("01 E8 00 02 00"), Hex("90 00"))
            .Expect(Hex("01 86 00 00 08 34 56 78 90 12 34 56 7F"), Hex("90 00"))
            .Expect(Hex("01 E8 00 02 00"), Hex("90 00"))
            .Expect(Hex("01 86 00 00 08 00 00 00 00 00 00 00 00"), Hex("90 00"))
            // 5 + 3 + 8 + 2 + 2 + 3 = 23 bytes, 80: 24; then the cryptogram.
            .Expect(Hex(std::string("01 4E 00 00 20 00 88 00 98 08 00 02 00 ") + a.challenge +
                        " 09 86 27 10 27 12 31 80 11 22 33 44 55 66 77 88"),
                    Hex(a.verdict));
        EXPECT_EQ(Run(a.date), a.code);
        EXPECT_TRUE(card.Finished());
        EXPECT_TRUE(sam.Finished());
        SamStartup(false);
    }
}

TEST_F(ChipPurseTest, ATwoByteTagCutShortInTheAuthenticationListIsMalformed) {
    Card c;
    // 9F announces a second tag byte and the list ends there. C3 before it is well formed, so the
    // error lies in the last entry alone.
    c.authList = "80 C3 9F";
    support::ScriptedCard card;
    support::ScriptedSam sam;
    card.Expect(Hex(kSelect), SelectAnswer(c))
        .Expect(Hex(kReadHolder), HolderRecord(c))
        .Expect(Hex("00 CA 00 CF 00"), Hex("00 00 05 90 00"))
        .Expect(Hex("00 88 00 98 08 32 30 32 35 30 31 31 30"),
                Hex("80 08 11 22 33 44 55 66 77 88 90 00"));
    // The module is prepared as for a complete list, but no 01 4E follows: the list is worked
    // through only after the card has answered and the key is ready, and its error stops the
    // verdict from being asked for.
    sam.Expect(Hex("01 A4 02 00 02 6F 82"), Hex("90 00"))
        .Expect(Hex("01 A4 02 00 01 C3"), Hex("90 00"))
        .Expect(Hex("01 A0 00 00 02"), Hex("C3 90 90 00"))
        .Expect(Hex("01 86 00 00 08 60 12 34 00 00 00 00 00"), Hex("90 00"))
        .Expect(Hex("01 E8 00 02 00"), Hex("90 00"))
        .Expect(Hex("01 86 00 00 08 34 56 78 90 12 34 56 7F"), Hex("90 00"))
        .Expect(Hex("01 E8 00 02 00"), Hex("90 00"))
        .Expect(Hex("01 86 00 00 08 00 00 00 00 00 00 00 00"), Hex("90 00"));
    EXPECT_EQ(Run("20250110"), PP_ERR_CARD_DATA);
    EXPECT_TRUE(card.Finished());
    EXPECT_TRUE(sam.Finished());
    EXPECT_EQ(g_purseSession.wPurseKind, PURSE_KIND_NONE);
    SamStartup(false);
}

// An interindustry module: the key number from its identification bytes (DF50 31 44: key 4),
// its challenge, and EXTERNAL AUTHENTICATE over header, counter + 1 and the listed objects,
// without the challenge and without padding.
TEST_F(ChipPurseTest, AnInterindustryModuleAuthenticatesTheCardWithItsOwnChallenge) {
    Card c;
    // Two entries keep the input short: 5 bytes of header, 3 of counter, 2 of balance and 8 of
    // cryptogram are the 18 (hex 12) bytes of the EXTERNAL AUTHENTICATE.
    c.authList = "80 C3";
    support::ScriptedCard card;
    support::ScriptedSam sam;
    // P2 of INTERNAL AUTHENTICATE is 90 plus the key number: 94 for key 4 here, 98 for key 8 with
    // a class-01 module. The card answers the module's challenge 01 to 08, so GET CHALLENGE has to
    // go to the module before this command goes to the card.
    card.Expect(Hex(kSelect), SelectAnswer(c))
        .Expect(Hex(kReadHolder), HolderRecord(c))
        .Expect(Hex("00 CA 00 CF 00"), Hex("00 00 05 90 00"))
        .Expect(Hex("00 88 00 94 08 01 02 03 04 05 06 07 08"),
                Hex("80 08 11 22 33 44 55 66 77 88 90 00"));
    // The derivation data in the 00 22 command are the last eight bytes of the card number
    // followed by their complement: 34 becomes CB, 56 becomes A9 and so on up to 7F, which becomes
    // 80. Its length 15 (21 bytes) counts 84 01 44, 94 10 and these sixteen bytes.
    sam.Atr(Hex("3B 6B 00 00 80 65 A2 01 01 01 3D 72 83 90 00"))
        .Expect(Hex("00 A4 00 00 00"), Hex("6F 0B 84 02 3F 00 A5 05 DF 50 02 31 44 90 00"))
        .Expect(Hex("00 22 41 A4 15 84 01 44 94 10 34 56 78 90 12 34 56 7F"
                    " CB A9 87 6F ED CB A9 80"),
                Hex("90 00"))
        .Expect(Hex("00 84 00 00 08"), Hex("01 02 03 04 05 06 07 08 90 00"))
        .Expect(Hex("00 82 00 00 12 00 88 00 94 08 00 00 06 27 10 11 22 33 44 55 66 77 88"),
                Hex("90 00"));
    // No date is needed here, since the challenge comes from the module. VerifyExp is on from
    // SetUp, and the missing date leaves the expiry unchecked.
    EXPECT_EQ(Run(nullptr), PP_OK);
    EXPECT_TRUE(card.Finished());
    EXPECT_TRUE(sam.Finished());
    EXPECT_EQ(g_purseSession.wPurseKind, PURSE_KIND_CHIP);
    SamStartup(false);
}

}  // namespace
}  // namespace tk_test

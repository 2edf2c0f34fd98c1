// The security module's start-up: the kind told by the answer to reset, the identification
// bytes from the master file's FCI, the started mark (kept after a failure past the power-on)
// and the power-down.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sam/sam_startup.h"
#include "support/hex.h"
#include "support/scripted_sam.h"
#include "tornikel.h"

namespace {

using support::Bytes;
using support::Hex;
using support::ScriptedSam;
using support::ToHex;

const char kSelectMf[] = "00 A4 00 00 00";
// 15 bytes: an interindustry module when the last three are 83 9x 00.
std::string Atr15(const std::string& tail) {
    // Twelve fixed bytes and a tail of three give 15. The tail must have exactly three bytes,
    // because with another total length the module would be taken for class-01 whatever the
    // ending.
    return "3B 6C 00 00 80 65 A1 01 02 03 04 05 " + tail;
}

class SamStartupTest : public ::testing::Test {
   protected:
    // The started mark, the kind and the identification bytes outlive a single test, so they are
    // cleared on both sides of it. SamForget sends nothing, so TearDown may call it when the
    // test's ScriptedSam is already gone.
    void SetUp() override { SamForget(); }
    void TearDown() override { SamForget(); }
};

struct StartCase {
    const char* name;
    std::string atr;
    std::string fciAnswer;  // answer to the master file select; empty: nothing is sent
    int16_t expected;
    // Kind and id are compared in rows that expect PP_OK; in the failing rows their values have no
    // effect.
    SamKind kind;
    std::string id;
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

class SamStartupCase : public SamStartupTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(SamStartupCase, TellsTheKindAndKeepsTheModuleStarted) {
    const StartCase& c = GetParam();
    SCOPED_TRACE(c.name);
    ScriptedSam sam;
    sam.Atr(Hex(c.atr));
    // A select is scripted only for rows that should get that far; in the others the count of 0
    // sent commands proves that the answer to reset settled the matter.
    if (!c.fciAnswer.empty()) sam.Expect(Hex(kSelectMf), Hex(c.fciAnswer));

    EXPECT_EQ(SamStartup(true), c.expected);
    EXPECT_TRUE(sam.Finished());
    EXPECT_EQ(sam.Sent().size(), c.fciAnswer.empty() ? 0u : 1u);
    EXPECT_EQ(sam.PowerActions(), std::vector<int16_t>{PP_POWER_ON});
    EXPECT_TRUE(SamIsStarted());  // also after a failure: the power-down still comes
    if (c.expected == PP_OK) {
        EXPECT_EQ(SamModuleKind(), c.kind);
        EXPECT_EQ(ToHex(Bytes(SamIdentification(), SamIdentification() + SAM_ID_SIZE)), c.id);
    }
    // The same power-down is expected after a success and after a failure, since the module was
    // powered on in both.
    EXPECT_EQ(SamStartup(false), PP_OK);
    EXPECT_EQ(sam.PowerActions(), (std::vector<int16_t>{PP_POWER_ON, PP_POWER_OFF}));
    EXPECT_FALSE(SamIsStarted());
}

// The length is judged first: 14 and 16 bytes ending 83 95 00 are still class-01. In the first
// interindustry row 6F 0B holds 84 02 3F 00 (4 bytes) and A5 05 with its value (7), together 11,
// so A5 need not come first. The last two rows sit on the size limit: 7 + 57 = 64 bytes, hex 40,
// are taken, and 7 + 58 = 65, hex 41, are not.
const StartCase kStartCases[] = {
    {"14-byte answer to reset: class-01, nothing sent", "3B 6B 00 00 80 65 A1 01 02 03 04 83 95 00",
     "", PP_OK, SAM_KIND_CLASS01, "00 00"},
    {"16-byte answer to reset: class-01, nothing sent",
     "3B 6D 00 00 80 65 A1 01 02 03 04 05 06 83 95 00", "", PP_OK, SAM_KIND_CLASS01, "00 00"},
    {"no answer to reset: class-01", "", "", PP_OK, SAM_KIND_CLASS01, "00 00"},
    {"15 bytes ending 83 95 00: interindustry with its DF50 bytes", Atr15("83 95 00"),
     "6F 0B 84 02 3F 00 A5 05 DF 50 02 01 36 90 00", PP_OK, SAM_KIND_INTERINDUSTRY, "01 36"},
    {"15 bytes ending 83 90 00 with a longer DF50: its first two bytes", Atr15("83 90 00"),
     "6F 09 A5 07 DF 50 04 02 37 AA BB 90 00", PP_OK, SAM_KIND_INTERINDUSTRY, "02 37"},
    {"15 bytes ending 83 A5 00: module failure, nothing sent", Atr15("83 A5 00"), "",
     PP_ERR_SAM_FAILURE, SAM_KIND_CLASS01, ""},
    {"15 bytes ending 84 95 00: module failure", Atr15("84 95 00"), "", PP_ERR_SAM_FAILURE,
     SAM_KIND_CLASS01, ""},
    {"15 bytes ending 83 95 01: module failure", Atr15("83 95 01"), "", PP_ERR_SAM_FAILURE,
     SAM_KIND_CLASS01, ""},
    {"FCI without 6F: module failure", Atr15("83 95 00"), "A5 05 DF 50 02 01 36 90 00",
     PP_ERR_SAM_FAILURE, SAM_KIND_CLASS01, ""},
    {"FCI without A5: module failure", Atr15("83 95 00"), "6F 05 DF 50 02 01 36 90 00",
     PP_ERR_SAM_FAILURE, SAM_KIND_CLASS01, ""},
    {"A5 without DF50: module failure", Atr15("83 95 00"), "6F 06 A5 04 DF 51 01 36 90 00",
     PP_ERR_SAM_FAILURE, SAM_KIND_CLASS01, ""},
    {"DF50 of one byte: module failure", Atr15("83 95 00"), "6F 06 A5 04 DF 50 01 36 90 00",
     PP_ERR_SAM_FAILURE, SAM_KIND_CLASS01, ""},
    {"master file select refused: module failure", Atr15("83 95 00"), "6A 82", PP_ERR_SAM_FAILURE,
     SAM_KIND_CLASS01, ""},
    {"FCI longer than 64 bytes: module failure", Atr15("83 95 00"),
     "6F 41 A5 05 DF 50 02 01 36 " + ToHex(Bytes(58, 0x00)) + " 90 00", PP_ERR_SAM_FAILURE,
     SAM_KIND_CLASS01, ""},
    {"FCI of exactly 64 bytes is taken", Atr15("83 95 00"),
     "6F 40 A5 05 DF 50 02 01 36 " + ToHex(Bytes(57, 0x00)) + " 90 00", PP_OK,
     SAM_KIND_INTERINDUSTRY, "01 36"},
};

INSTANTIATE_TEST_SUITE_P(Atr, SamStartupCase, ::testing::ValuesIn(kStartCases));

TEST_F(SamStartupTest, PowerOnFailureIsAModuleFailureAndLeavesTheModuleNotStarted) {
    ScriptedSam sam;
    // The slot's own code is not passed on: PP_ERR_COMM becomes PP_ERR_SAM_FAILURE. The start ends
    // there, before the answer to reset is asked for.
    sam.FailPowerOn(PP_ERR_COMM);
    EXPECT_EQ(SamStartup(true), PP_ERR_SAM_FAILURE);
    EXPECT_FALSE(SamIsStarted());
    EXPECT_EQ(sam.AtrRequests(), 0);
    EXPECT_EQ(SamStartup(false), PP_OK);
    EXPECT_EQ(sam.PowerActions(), std::vector<int16_t>{PP_POWER_ON});  // no power-down
}

TEST_F(SamStartupTest, AnswerToResetFailureComesBackAsItIsWithTheModuleStarted) {
    ScriptedSam sam;
    // This code does come back unchanged, unlike that of a failed power-on. The power-on had
    // succeeded by then, so the module counts as started and the stop below still has to power it
    // down.
    sam.FailAtr(PP_ERR_NOT_READY);
    EXPECT_EQ(SamStartup(true), PP_ERR_NOT_READY);
    EXPECT_TRUE(SamIsStarted());
    EXPECT_EQ(SamStartup(false), PP_OK);
    EXPECT_EQ(sam.PowerActions(), (std::vector<int16_t>{PP_POWER_ON, PP_POWER_OFF}));
}

TEST_F(SamStartupTest, SecondStartSendsNothing) {
    ScriptedSam sam;
    // One exchange is scripted for two starts. The second finds the module started and returns
    // PP_OK at once, keeping the kind found by the first.
    sam.Atr(Hex(Atr15("83 95 00"))).Expect(Hex(kSelectMf), Hex("6F 07 A5 05 DF 50 02 01 36 90 00"));
    ASSERT_EQ(SamStartup(true), PP_OK);
    EXPECT_EQ(SamStartup(true), PP_OK);
    EXPECT_EQ(sam.PowerActions(), std::vector<int16_t>{PP_POWER_ON});
    EXPECT_EQ(sam.AtrRequests(), 1);
    EXPECT_EQ(sam.Sent().size(), 1u);
    EXPECT_EQ(SamModuleKind(), SAM_KIND_INTERINDUSTRY);
}

TEST_F(SamStartupTest, StopWhenNotStartedSendsNothing) {
    // Nothing is scripted: without the started mark a stop returns PP_OK before it reaches the
    // slot.
    ScriptedSam sam;
    EXPECT_EQ(SamStartup(false), PP_OK);
    EXPECT_TRUE(sam.PowerActions().empty());
    EXPECT_TRUE(sam.Sent().empty());
}

TEST_F(SamStartupTest, ForgettingKeepsThePowerAndTheNextStartPowersAfresh) {
    ScriptedSam sam;
    sam.Atr(Hex(Atr15("83 95 00"))).Expect(Hex(kSelectMf), Hex("6F 07 A5 05 DF 50 02 01 36 90 00"));
    ASSERT_EQ(SamStartup(true), PP_OK);
    // Clears what the library remembers and leaves the slot alone, so the power-on stays the one
    // action recorded even after the stop that follows.
    SamForget();
    EXPECT_FALSE(SamIsStarted());
    EXPECT_EQ(SamStartup(false), PP_OK);  // forgotten: nothing to power down
    EXPECT_EQ(sam.PowerActions(), std::vector<int16_t>{PP_POWER_ON});

    // A class-01 module in its place now: kind and identification bytes start afresh.
    sam.Atr(Hex("3B 02 14 50"));
    // The new answer to reset has 4 bytes, not 15, so the module is class-01 and no select is
    // sent. The identification must read 00 00 again; 01 36 would be left over from the first
    // module.
    ASSERT_EQ(SamStartup(true), PP_OK);
    // Two power-ons in a row with no power-off between them, as the forgotten module was not
    // powered down.
    EXPECT_EQ(sam.PowerActions(), (std::vector<int16_t>{PP_POWER_ON, PP_POWER_ON}));
    EXPECT_EQ(SamModuleKind(), SAM_KIND_CLASS01);
    EXPECT_EQ(ToHex(Bytes(SamIdentification(), SamIdentification() + SAM_ID_SIZE)), "00 00");
}

}  // namespace

// The chip branch: what an inserted card is shown, powered and handed to.
#include <gtest/gtest.h>

#include <vector>

#include "card/bin_table.h"

#include "card/acquisition_fake_pad.h"
#include "card/card_acquisition.h"
#include "card/chip_branch.h"
#include "support/hex.h"
#include "support/scripted_card.h"
#include "sam/sam_startup.h"
#include "support/scripted_sam.h"

namespace tk_test {
namespace {

CardRequest Natural() {
    CardRequest r{};
    r.wSize = PP_CARD_REQUEST_SIZE;
    r.iTimeout = 30;
    return r;
}

TEST(ChipHandOffTest, ACardThatIsNoPurseCardGoesToEmvSelection) {
    FakeCardPad pad;
    // A card that refuses the payment system directory with 6A 81 (blocked): -46 from selection.
    support::ScriptedCard card;
    card.Expect(support::Hex("00 A4 04 00 0E 31 50 41 59 2E 53 59 53 2E 44 44 46 30 31"),
                support::Hex("6A 81"));
    CardRequest r = Natural();
    EXPECT_EQ(ChipHandOff(&r), PP_ERR_CARD_BLOCKED);
    EXPECT_TRUE(card.Finished());
    // The purse recognition looks at the answer bytes only.
    EXPECT_EQ(pad.calls, std::vector<std::string>{"cap0/770"});
}

TEST(ChipBranchTest, TheCardIsShownProcessingPoweredAndTheDisplayClearedAfterTheSteps) {
    FakeCardPad pad;
    // A card that refuses the payment system directory with 6A 81 (blocked): -46 from selection.
    support::ScriptedCard card;
    card.Expect(support::Hex("00 A4 04 00 0E 31 50 41 59 2E 53 59 53 2E 44 44 46 30 31"),
                support::Hex("6A 81"));
    CardRequest r = Natural();
    EXPECT_EQ(ChipBranch(&r), PP_ERR_CARD_BLOCKED);
    const std::vector<std::string> expected = {"display:  PROCESSANDO", "power0/1", "cap0/770",
                                               "display:"};
    EXPECT_EQ(pad.calls, expected);
}

TEST(ChipBranchTest, APowerFailureClearsTheDisplayAndIsReturned) {
    FakeCardPad pad;
    pad.powerResult = PP_ERR_READER_2;
    CardRequest r = Natural();
    EXPECT_EQ(ChipBranch(&r), PP_ERR_READER_2);
    const std::vector<std::string> expected = {"display:  PROCESSANDO", "power0/1", "display:"};
    EXPECT_EQ(pad.calls, expected);
}

TEST(ChipBranchTest, AFailedProcessingMessageIsReturnedBeforeThePowerOn) {
    FakeCardPad pad;
    pad.failDisplayOf = "  PROCESSANDO";
    pad.displayResult = PP_ERR_COMM;
    CardRequest r = Natural();
    EXPECT_EQ(ChipBranch(&r), PP_ERR_COMM);
    EXPECT_EQ(pad.calls, std::vector<std::string>{"display:  PROCESSANDO"});
}

// The module of an earlier card or operation is forgotten at the start of the branch, not
// powered down: the branch's end powers down only a module that its own steps started.
TEST(ChipBranchTest, AModuleStartedBeforeTheBranchIsForgottenNotPoweredDown) {
    FakeCardPad pad;  // first: the scripted module stands in front of it
    support::ScriptedSam sam;
    sam.Atr(support::Hex("3B 02 14 50"));
    ASSERT_EQ(SamStartup(true), PP_OK);

    support::ScriptedCard card;
    card.Expect(support::Hex("00 A4 04 00 0E 31 50 41 59 2E 53 59 53 2E 44 44 46 30 31"),
                support::Hex("6A 81"));
    CardRequest r = Natural();
    EXPECT_EQ(ChipBranch(&r), PP_ERR_CARD_BLOCKED);
    EXPECT_FALSE(SamIsStarted());
    EXPECT_EQ(sam.PowerActions(), std::vector<int16_t>{PP_POWER_ON});
    EXPECT_TRUE(sam.Sent().empty());
}

TEST(ChipBranchTest, NoStepStartedTheModuleSoNothingReachesIt) {
    FakeCardPad pad;
    support::ScriptedSam sam;
    support::ScriptedCard card;
    card.Expect(support::Hex("00 A4 04 00 0E 31 50 41 59 2E 53 59 53 2E 44 44 46 30 31"),
                support::Hex("6A 81"));
    CardRequest r = Natural();
    EXPECT_EQ(ChipBranch(&r), PP_ERR_CARD_BLOCKED);
    EXPECT_TRUE(sam.PowerActions().empty());
    EXPECT_EQ(sam.AtrRequests(), 0);
    EXPECT_TRUE(sam.Sent().empty());
}

// A chip branch of the test: its results in turn.
std::vector<int16_t> g_branchResults;
int g_branchRuns = 0;
int16_t ScriptedBranch(CardRequest*) {
    FakeCardPad::Current()->calls.push_back("branch");
    return g_branchResults[static_cast<size_t>(g_branchRuns++)];
}

// A card is in the slot from the start; the chip branch is the test's.
class CardAcquireTest : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_EQ(BinTableLoad(), PP_OK);
        pad.cardAtMs = 0;
        g_branchRuns = 0;
        request = out.Request(30);
    }
    FakeCardPad pad;
    CardOutputs out;
    CardRequest request{};
};

TEST_F(CardAcquireTest, SwipeInsteadStartsTheCardWaitAgainWithThePrompt) {
    g_branchResults = {CHIP_SWIPE_INSTEAD, CHIP_SWIPE_INSTEAD, PP_OK};
    EXPECT_EQ(CardAcquire(&request, ScriptedBranch), PP_OK);
    EXPECT_EQ(g_branchRuns, 3);
    // Each new wait shows the prompt; the last step was the branch, so nothing clears after it.
    EXPECT_EQ(pad.Shown("    Insira ou\r passe o cartao"), 3);
    EXPECT_EQ(pad.calls.back(), "branch");
}

int16_t BranchThenCardTakenOut(CardRequest* request) {
    FakeCardPad::Current()->cardAtMs = UINT64_MAX;
    return ScriptedBranch(request);
}

TEST_F(CardAcquireTest, AWaitAfterSwipeInsteadEndsLikeAnyWaitWithTheDisplayCleared) {
    pad.keys = {{5000, PP_ERR_CANCELLED}};
    g_branchResults = {CHIP_SWIPE_INSTEAD};
    EXPECT_EQ(CardAcquire(&request, BranchThenCardTakenOut), PP_ERR_CANCELLED);
    EXPECT_EQ(g_branchRuns, 1);
    EXPECT_EQ(pad.calls.back(), "display:");
}

TEST_F(CardAcquireTest, AnyOtherBranchResultEndsTheLoop) {
    g_branchResults = {PP_ERR_CARD_DATA};
    EXPECT_EQ(CardAcquire(&request, ScriptedBranch), PP_ERR_CARD_DATA);
    EXPECT_EQ(g_branchRuns, 1);
    EXPECT_EQ(pad.calls.back(), "branch");
}

}  // namespace
}  // namespace tk_test

// The chip branch: what an inserted card is shown, powered and handed to, until the purse and
// EMV steps are built in.
#include <gtest/gtest.h>

#include "card/acquisition_fake_pad.h"
#include "card/chip_branch.h"

namespace tk_test {
namespace {

CardRequest Natural() {
    CardRequest r{};
    r.wSize = PP_CARD_REQUEST_SIZE;
    r.iTimeout = 30;
    return r;
}

TEST(ChipHandOffTest, EveryCardIsNotSupportedUntilThePurseAndEmvStepsLand) {
    // Purse recognition reports "not a purse card" and EMV processing is not there yet. When
    // they land, this test is to be replaced by theirs.
    FakeCardPad pad;
    CardRequest r = Natural();
    EXPECT_EQ(ChipHandOff(&r), PP_ERR_NOT_SUPPORTED);
    EXPECT_TRUE(pad.calls.empty());
}

TEST(ChipBranchTest, TheCardIsShownProcessingPoweredAndTheDisplayClearedAfterTheSteps) {
    FakeCardPad pad;
    CardRequest r = Natural();
    EXPECT_EQ(ChipBranch(&r), PP_ERR_NOT_SUPPORTED);
    const std::vector<std::string> expected = {"display:  PROCESSANDO", "power0/1", "display:"};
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

}  // namespace
}  // namespace tk_test

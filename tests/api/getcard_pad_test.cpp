// PP_iGetCard against the simulated PIN pad in process, through the magnetic reader and card
// slot exports: swipes, the card in slot 0, the keys, the abort callback and the deadline. The
// customer slot's presence and power-on are answered by handlers of this test, so that the
// card's presence is under its control. Runs once the magnetic reader exports are in the library.
#include <gtest/gtest.h>

#include <string>

#include "card/bin_table.h"
#include "support/card_outputs.h"
#include "support/card_tracks.h"
#include "support/counting_abort.h"
#include "support/hex.h"
#include "support/scripted_card.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace {

const std::string kFs = "\x1c";
const std::string kVisa = "4111111111111111";

// The card-swipe message after '8' '1' '.': both tracks with valid status.
std::string Swipe(const std::string& pan, const std::string& service) {
    const std::string track2 = support::CardTrack2(pan, service);
    const std::string track1 = support::CardTrack1(pan, service, "0");
    return track2 + kFs + track1 + kFs + "00" + kFs + "00" + kFs;
}

class GetCardPadTest : public ::testing::Test {
   protected:
    void SetUp() override {
        BinTableResetForTests();
        pad.device().addHandler(
            "I05", [this](sim::PinPadDevice& d, const sim::PinPadDevice::HostFrame&) {
                d.ack();
                d.answer(std::string("I05") + (d.now() >= cardAtMs ? '1' : '0'));
                return true;
            });
        pad.device().addHandler("I03",
                                [this](sim::PinPadDevice& d, const sim::PinPadDevice::HostFrame&) {
                                    d.ack();
                                    ++powerOns;
                                    d.answer("I030" + std::string("3B650000") + kFs + "3B650000");
                                    return true;
                                });
        ASSERT_EQ(PP_iOpen(), PP_OK);
        if (PP_iMagCardWait(0, nullptr) == PP_ERR_NOT_SUPPORTED) {
            GTEST_SKIP() << "the magnetic reader exports are not in the library yet";
        }
        shownBefore = pad.screens().size();
    }

    CardRequest Request(int16_t timeout) { return outputs.Request(timeout); }

    // The screens shown since the set-up, line 1 and line 2 joined by '|'.
    std::vector<std::string> Screens() const {
        std::vector<std::string> out;
        for (size_t i = shownBefore; i < pad.screens().size(); ++i) {
            const auto& s = pad.screens()[i];
            out.push_back(s.line1 + "|" + s.line2);
        }
        return out;
    }

    sim::SimPad pad;
    uint64_t cardAtMs = UINT64_MAX;
    int powerOns = 0;
    size_t shownBefore = 0;
    support::CardOutputs outputs;
};

const std::string kPromptScreen = "    Insira ou   | passe o cartao ";
const std::string kRefusalScreen = "Cartao com chip |Insira o cartao ";
const std::string kClearScreen = std::string(16, ' ') + "|" + std::string(16, ' ');

TEST_F(GetCardPadTest, ASwipedCardIsReadAndTheDisplayCleared) {
    pad.swipeAt(pad.nowMs() + 2000, Swipe(kVisa, "101"));
    CardRequest r = Request(30);
    ASSERT_EQ(PP_iGetCard(&r), PP_OK);
    EXPECT_EQ(r.wCardType, PP_CARD_MAGNETIC);
    EXPECT_STREQ(outputs.pan, kVisa.c_str());
    EXPECT_STREQ(outputs.name, "HOLDER/CARD");
    EXPECT_EQ(std::string(outputs.track2), kVisa + "=25121010000");
    EXPECT_EQ(std::string(outputs.track1), "B" + kVisa + "^HOLDER/CARD^25121010");
    EXPECT_STREQ(outputs.track1Data, "");
    EXPECT_EQ(Screens(), (std::vector<std::string>{kPromptScreen, kClearScreen}));
}

TEST_F(GetCardPadTest, AChipCardSwipedIsRefusedAndTheWaitGoesOn) {
    pad.swipeAt(pad.nowMs() + 1500, Swipe(kVisa, "201"));
    pad.swipeAt(pad.nowMs() + 4500, Swipe(kVisa, "101"));
    CardRequest r = Request(30);
    ASSERT_EQ(PP_iGetCard(&r), PP_OK);
    EXPECT_EQ(Screens(), (std::vector<std::string>{kPromptScreen, kRefusalScreen, kClearScreen}));
}

TEST_F(GetCardPadTest, ASwipeMadeBeforeTheCallIsThrownAway) {
    pad.swipeAt(pad.nowMs(), Swipe(kVisa, "101"));
    CardRequest r = Request(2);
    EXPECT_EQ(PP_iGetCard(&r), PP_ERR_TIMEOUT);
    EXPECT_STREQ(outputs.pan, "");
}

TEST_F(GetCardPadTest, TimeOutFiveEndsAfterFiveSecondsOfVirtualTime) {
    const uint64_t start = pad.nowMs();
    CardRequest r = Request(5);
    EXPECT_EQ(PP_iGetCard(&r), PP_ERR_TIMEOUT);
    EXPECT_GE(pad.nowMs() - start, 4000u);  // whole seconds of the system clock
    EXPECT_LT(pad.nowMs() - start, 8000u);
    EXPECT_EQ(Screens(), (std::vector<std::string>{kPromptScreen, kClearScreen}));
}

TEST_F(GetCardPadTest, TheCancelKeyEndsTheWait) {
    pad.pressKeyAt(pad.nowMs() + 3000, '5');
    pad.pressKeyAt(pad.nowMs() + 6000, 'D');
    CardRequest r = Request(0);
    EXPECT_EQ(PP_iGetCard(&r), PP_ERR_CANCELLED);
    EXPECT_EQ(Screens(), (std::vector<std::string>{kPromptScreen, kClearScreen}));
}

TEST_F(GetCardPadTest, TheAbortCallbackEndsTheWait) {
    support::CountingAbort::Arm(10);
    CardRequest r = Request(0);
    r.pfnAbort = support::CountingAbort::Callback;
    EXPECT_EQ(PP_iGetCard(&r), PP_ERR_CANCELLED);
    EXPECT_EQ(support::CountingAbort::Calls(), 10);
}

TEST_F(GetCardPadTest, ACardAlreadyInTheSlotIsPoweredAndHandedOn) {
    cardAtMs = 0;
    // A card that refuses the payment system directory with 6A 81 (blocked): -46 from selection.
    support::ScriptedCard card;
    card.Expect(support::Hex("00 A4 04 00 0E 31 50 41 59 2E 53 59 53 2E 44 44 46 30 31"),
                support::Hex("6A 81"));
    CardRequest r = Request(30);
    EXPECT_EQ(PP_iGetCard(&r), PP_ERR_CARD_BLOCKED);
    EXPECT_EQ(powerOns, 1);
    EXPECT_EQ(Screens(),
              (std::vector<std::string>{kPromptScreen, "  PROCESSANDO   |" + std::string(16, ' '),
                                        kClearScreen}));
}

TEST_F(GetCardPadTest, ACardInsertedLaterIsFoundByThePresencePoll) {
    cardAtMs = pad.nowMs() + 7000;
    // A card that refuses the payment system directory with 6A 81 (blocked): -46 from selection.
    support::ScriptedCard card;
    card.Expect(support::Hex("00 A4 04 00 0E 31 50 41 59 2E 53 59 53 2E 44 44 46 30 31"),
                support::Hex("6A 81"));
    CardRequest r = Request(0);
    EXPECT_EQ(PP_iGetCard(&r), PP_ERR_CARD_BLOCKED);
    EXPECT_GE(pad.nowMs(), cardAtMs);
    EXPECT_EQ(powerOns, 1);
}

}  // namespace

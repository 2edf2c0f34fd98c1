// EMV card processing of the chip branch: what the chosen application's kind sets in the card
// request and runs, the trace of the selection, and the application marked for the magnetic
// stripe, which sends the customer back to the card wait of PP_iGetCard.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "card/bin_table.h"
#include "card/chip_card_processing.h"
#include "config/trace.h"
#include "core/virtual_card.h"
#include "support/card_outputs.h"
#include "support/card_tracks.h"
#include "support/hex.h"
#include "support/read_file.h"
#include "support/scripted_card.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace {

using support::Bytes;
using support::Hex;

const char kPseSelect[] = "00 A4 04 00 0E 31 50 41 59 2E 53 59 53 2E 44 44 46 30 31";

// A card without directory that holds one application: the FCI of `aid` with label `label`.
void OneApplication(support::ScriptedCard& card, const char* aidHex, const std::string& label) {
    const Bytes aid = Hex(aidHex);
    Bytes select = {0x00, 0xA4, 0x04, 0x00, static_cast<uint8_t>(aid.size())};
    select.insert(select.end(), aid.begin(), aid.end());
    Bytes a5 = {0x50, static_cast<uint8_t>(label.size())};
    a5.insert(a5.end(), label.begin(), label.end());
    Bytes fci = {0x84, static_cast<uint8_t>(aid.size())};
    fci.insert(fci.end(), aid.begin(), aid.end());
    fci.push_back(0xA5);
    fci.push_back(static_cast<uint8_t>(a5.size()));
    fci.insert(fci.end(), a5.begin(), a5.end());
    Bytes answer = {0x6F, static_cast<uint8_t>(fci.size())};
    answer.insert(answer.end(), fci.begin(), fci.end());
    answer.insert(answer.end(), {0x90, 0x00});
    card.Expect(Hex(kPseSelect), Hex("6A 82"));
    card.Expect(select, answer);
}

class ChipCardProcessingTest : public ::testing::Test {
   protected:
    void SetUp() override {
        pad.ini("EMV", "AID01", "C,CREDITO,A0000000041010")
            .ini("EMV", "AID02", "D,DEBITO,A0000000043060")
            .ini("EMV", "AID03", "D,CURTO,A000000004");
        ASSERT_EQ(PP_iOpen(), PP_OK);
        TraceSetFileName((pad.dir() + "/trace.txt").c_str());
        request = outputs.Request(30);
        request.wCvmFlags = 0xFFFF;
    }
    sim::SimPad pad;
    support::CardOutputs outputs;
    CardRequest request{};
};

struct KindCase {
    const char* aid;
    uint16_t mode;
    uint16_t appCode;
};

class ChipCardKindTest : public ChipCardProcessingTest,
                         public ::testing::WithParamInterface<KindCase> {};

TEST_P(ChipCardKindTest, CreditAndDebitSetTheModeAndCardTypeAndRunTheTransactionFlow) {
    support::ScriptedCard card;
    const KindCase& c = GetParam();
    if (c.mode == PP_MODE_CREDIT) {
        request.wMode = PP_MODE_CREDIT;  // the debit entries are not asked
        OneApplication(card, c.aid, "X");
    } else {
        card.Expect(Hex(kPseSelect), Hex("6A 82"));
        card.Expect(Hex("00 A4 04 00 07 A0 00 00 00 04 10 10"), Hex("6A 82"));
        card.Expect(Hex("00 A4 04 00 07 A0 00 00 00 04 30 60"), Hex("6A 82"));
        // The third entry (5 bytes) finds a 6-byte application of the card.
        card.Expect(Hex("00 A4 04 00 05 A0 00 00 00 04"),
                    Hex("6F 0C 84 06 A0 00 00 00 04 30 A5 02 50 00 90 00"));
        card.Expect(Hex("00 A4 04 02 05 A0 00 00 00 04"), Hex("6A 82"));
    }
    // The transaction flow is not built in yet: its stand-in answers -8.
    EXPECT_EQ(EmvCardProcessing(&request), PP_ERR_NOT_SUPPORTED);
    EXPECT_TRUE(card.Finished());
    EXPECT_EQ(request.wMode, c.mode);
    EXPECT_EQ(request.wCardType, PP_CARD_EMV);
    EXPECT_EQ(request.wAppCode, c.appCode);
    EXPECT_EQ(request.wCvmFlags, 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ChipCardKindTest,
                         ::testing::Values(KindCase{"A0 00 00 00 04 10 10", PP_MODE_CREDIT, 0x1010},
                                           KindCase{"A0 00 00 00 04 30", PP_MODE_DEBIT, 0}));

TEST_F(ChipCardProcessingTest, TheTraceTellsTheCardAndTheSelectedAid) {
    support::ScriptedCard card;
    request.wMode = PP_MODE_CREDIT;
    OneApplication(card, "A0 00 00 00 04 10 10", "X");
    EmvCardProcessing(&request);
    const std::string trace = support::ReadFile(pad.dir() + "/trace.txt");
    const size_t detected = trace.find("\n\n-- Cartao EMV detectado");
    const size_t selected = trace.find("\n\n-- Aplicacao selecionada\nAID >> A0 00 00 00 04 10 10");
    EXPECT_NE(detected, std::string::npos) << trace;
    EXPECT_NE(selected, std::string::npos) << trace;
    EXPECT_LT(detected, selected);
}

TEST_F(ChipCardProcessingTest, ASelectionFailureIsReturnedWithoutTheSelectedTrace) {
    support::ScriptedCard card;
    card.Expect(Hex(kPseSelect), Hex("6A 81"));
    EXPECT_EQ(EmvCardProcessing(&request), PP_ERR_CARD_BLOCKED);
    EXPECT_EQ(request.wCvmFlags, 0);
    const std::string trace = support::ReadFile(pad.dir() + "/trace.txt");
    EXPECT_EQ(trace.find("Aplicacao selecionada"), std::string::npos);
}

// PP_iGetCard with a chip card in the simulated PIN pad whose only application is the default
// table's third entry, which is marked for the magnetic stripe.
class SwipeInsteadTest : public ::testing::Test {
   protected:
    void SetUp() override { BinTableResetForTests(); }
    sim::SimPad pad;
    support::CardOutputs outputs;
};

TEST_F(SwipeInsteadTest, TheCustomerIsToldToSwipeAndTheCardWaitStartsAgainWithThePrompt) {
    auto card = std::make_shared<sim::ScriptedCard>();
    card->on("00A404000E315041592E5359532E4444463031", "6A82")
        .on("00A4040007A0000000031010", "6F1184 07A0000000031010 A506500456495341 9000")
        .on("00A4*", "6A82");
    pad.device().setCard(0, card);
    // The customer takes the card out when told, then swipes it.
    pad.device().scheduleAfterScreen("Passe o cartao", 1200,
                                     {0, sim::PadEvent::Kind::Remove, {}, 0});
    const std::string pan = "5555666677778888";
    const std::string swipe = support::CardTrack2(pan, "101") + "\x1c" +
                              support::CardTrack1(pan, "101", "0") + "\x1c" + "00\x1c" + "00\x1c";
    // The first prompt passes with a digit key (ignored by the card wait); the second is swiped.
    pad.device().scheduleAfterScreen("Insira ou", 5000, {0, sim::PadEvent::Kind::Key, {'5'}, 0});
    pad.device().scheduleAfterScreen("Insira ou", 500, {0, sim::PadEvent::Kind::Swipe, swipe, 0});
    ASSERT_EQ(PP_iOpen(), PP_OK);
    if (PP_iMagCardWait(0, nullptr) == PP_ERR_NOT_SUPPORTED) GTEST_SKIP();
    const size_t before = pad.screens().size();

    CardRequest r = outputs.Request(60);
    EXPECT_EQ(PP_iGetCard(&r), PP_OK) << pad.device().screen().historyText();
    EXPECT_EQ(r.wCardType, PP_CARD_MAGNETIC);
    EXPECT_EQ(std::string(outputs.pan), pan);

    std::vector<std::string> screens;
    for (size_t i = before; i < pad.screens().size(); ++i) {
        screens.push_back(pad.screens()[i].line1 + "|" + pad.screens()[i].line2);
    }
    const std::string blank(16, ' ');
    const std::string prompt = "    Insira ou   | passe o cartao ";
    const std::string swipeText = "Chip CREDITO B  |Passe o cartao  ";
    // The card is still in: the text and the removal request alternate until it is out; the
    // removal wait and then the chip branch clear the display, and the card wait starts again.
    EXPECT_EQ(screens, (std::vector<std::string>{
                           prompt, "  PROCESSANDO   |" + blank, "Disponivel:     |VISA            ",
                           swipeText, "    RETIRE O    |     CARTAO     ", blank + "|" + blank,
                           blank + "|" + blank, prompt, blank + "|" + blank}));
    EXPECT_FALSE(pad.device().cardPresent(0));
}

}  // namespace

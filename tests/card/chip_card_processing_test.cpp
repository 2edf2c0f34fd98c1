// EMV card processing of the chip branch: what the chosen application's kind sets in the card
// request and runs, the trace of the selection, and the application marked for the magnetic
// stripe, which sends the customer back to the card wait of PP_iGetCard.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "card/bin_table.h"
#include "card/chip_card_processing.h"
#include "config/fake_records.h"
#include "config/purse_params.h"
#include "config/trace.h"
#include "core/virtual_card.h"
#include "support/card_outputs.h"
#include "support/card_tracks.h"
#include "support/hex.h"
#include "support/read_file.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace {

const char kPseSelect[] = "00A404000E315041592E5359532E4444463031";

// FCI of an application (its DF name and the label "X") with the status 90 00, as hexadecimal
// text.
std::string Fci(const std::string& aidHex) {
    const uint8_t aidLength = static_cast<uint8_t>(aidHex.size() / 2);
    const std::string inner = "84" + support::HexText(&aidLength, 1) + aidHex + "A503500158";
    const uint8_t length = static_cast<uint8_t>(inner.size() / 2);
    return "6F" + support::HexText(&length, 1) + inner + "9000";
}

// The card sits in the simulated PIN pad's slot 0, powered; commands that its table does not
// hold (those of the transaction flow after the selection) are answered 6D 00.
class ChipCardProcessingTest : public ::testing::Test {
   protected:
    void SetUp() override {
        pad.ini("EMV", "AID01", "C,CREDITO,A0000000041010")
            .ini("EMV", "AID02", "D,DEBITO,A0000000043060")
            .ini("EMV", "AID03", "D,CURTO,A000000004");
        card = std::make_shared<sim::ScriptedCard>();
        card->on(kPseSelect, "6A82");
        pad.device().setCard(0, card);
        ASSERT_EQ(PP_iOpen(), PP_OK);
        ASSERT_EQ(PP_iSCPower(PP_SLOT_CARD, PP_POWER_ON), PP_OK);
        TraceSetFileName((pad.dir() + "/trace.txt").c_str());
        request = outputs.Request(30);
        request.wCvmFlags = 0xFFFF;
    }
    // The commands the card received, as hexadecimal text.
    std::vector<std::string> Sent() const {
        std::vector<std::string> out;
        for (const sim::Apdu& a : card->commands()) out.push_back(sim::BytesHex(a));
        return out;
    }
    sim::SimPad pad;
    std::shared_ptr<sim::ScriptedCard> card;
    support::CardOutputs outputs;
    CardRequest request{};
};

struct KindCase {
    uint16_t mode;  // in and out
    std::vector<std::pair<std::string, std::string>> rows;
    std::vector<std::string> selection;  // the commands of the selection
    uint16_t appCode;
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << "mode " << c.mode;
}

class ChipCardKindTest : public ChipCardProcessingTest,
                         public ::testing::WithParamInterface<KindCase> {};

TEST_P(ChipCardKindTest, CreditAndDebitSetTheModeAndCardTypeAndRunTheTransactionFlow) {
    const KindCase& c = GetParam();
    for (const auto& [command, answer] : c.rows) card->on(command, answer);
    request.wMode = c.mode == PP_MODE_CREDIT ? PP_MODE_CREDIT : PP_MODE_ANY;
    const int16_t rc = EmvCardProcessing(&request);
    const std::vector<std::string> sent = Sent();
    ASSERT_GE(sent.size(), c.selection.size());
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + c.selection.size()),
              c.selection);
    // The transaction flow ran after the selection (its result is its own).
    EXPECT_NE(rc, PP_ERR_NO_APPLICATION);
    EXPECT_EQ(request.wMode, c.mode);
    EXPECT_EQ(request.wCardType, PP_CARD_EMV);
    EXPECT_EQ(request.wAppCode, c.appCode);
    EXPECT_EQ(request.wCvmFlags & ~(PP_CVM_OFFLINE_PIN | PP_CVM_ONLINE_PIN | PP_CVM_SIGNATURE), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ChipCardKindTest,
    ::testing::Values(
        // Credit mode: only the credit entry is asked.
        KindCase{PP_MODE_CREDIT,
                 {{"00A4040007A0000000041010", Fci("A0000000041010")}},
                 {kPseSelect, "00A4040007A0000000041010"},
                 0x1010},
        // Any mode: the third entry (5 bytes) finds a 6-byte debit application of the card.
        KindCase{PP_MODE_DEBIT,
                 {{"00A4040005A000000004", Fci("A00000000430")}},
                 {kPseSelect, "00A4040007A0000000041010", "00A4040007A0000000043060",
                  "00A4040005A000000004", "00A4040205A000000004"},
                 0}));

TEST_F(ChipCardProcessingTest, TheTraceTellsTheCardAndTheSelectedAid) {
    card->on("00A4040007A0000000041010", Fci("A0000000041010"));
    request.wMode = PP_MODE_CREDIT;
    EmvCardProcessing(&request);
    const std::string trace = support::ReadFile(pad.dir() + "/trace.txt");
    const size_t detected = trace.find("\n\n-- Cartao EMV detectado");
    const size_t selected = trace.find("\n\n-- Aplicacao selecionada\nAID >> A0 00 00 00 04 10 10");
    EXPECT_NE(detected, std::string::npos) << trace;
    EXPECT_NE(selected, std::string::npos) << trace;
    EXPECT_LT(detected, selected);
}

TEST_F(ChipCardProcessingTest, ASelectionFailureIsReturnedWithoutTheSelectedTrace) {
    request.wMode = PP_MODE_DEBIT;  // the card holds no debit application
    EXPECT_EQ(EmvCardProcessing(&request), PP_ERR_NO_APPLICATION);
    EXPECT_EQ(request.wCvmFlags, 0);
    const std::string trace = support::ReadFile(pad.dir() + "/trace.txt");
    EXPECT_NE(trace.find("-- Cartao EMV detectado"), std::string::npos);
    EXPECT_EQ(trace.find("Aplicacao selecionada"), std::string::npos);
}

TEST_F(ChipCardProcessingTest, AChosenPurseApplicationSetsThePurseCardTypeAndMode) {
    tk_test::FakeRecords records;
    records.Set('L', 0, std::string("LST") + "\x05");
    records.Set('O', 0, std::string("OPR") + "986" + "2,R$  .1");
    const std::string n5 = std::string("N") + "P" + "63" + "1" + "A0000000991010" +
                           "CARTEIRA CHIP   " + "20" + "zz" + "F" + "986" + "C0" + "  012" + "DE" +
                           "99999" + "#######" + "365";
    records.Set('N', 5, n5);
    card->on("00A4040007A0000000991010", Fci("A0000000991010"));
    request.wMode = PP_MODE_PURSE;  // the credit entry is not asked
    // The chip purse application selects it again; this FCI carries no card number (DF5D).
    EXPECT_EQ(EmvCardProcessing(&request), PP_ERR_CARD_DATA);
    EXPECT_EQ(Sent(), (std::vector<std::string>{kPseSelect, "00A4040007A0000000991010",
                                                "00A4040007A0000000991010"}));
    EXPECT_EQ(request.wCardType, PP_CARD_PURSE);
    EXPECT_EQ(request.wMode, PP_MODE_PURSE);
    EXPECT_EQ(request.wAppCode, 0x1010);
    EXPECT_STREQ(g_purseApp.szLabel, "CARTEIRA CHIP   ");
    // The record read again for the choice ('N' 5 twice: the table, then the record in use).
    int reads = 0;
    for (const auto& r : records.Requests()) reads += r.type == 'N' && r.number == 5 ? 1 : 0;
    EXPECT_EQ(reads, 2);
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

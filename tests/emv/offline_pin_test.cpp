// Offline PIN verification in the simulated PIN pad: the try counter, the VERIFY the pad sends,
// the wrong-PIN dialogue with the tries left and the codes of every card answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "emv/offline_pin.h"
#include "support/pin_card.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace {

using support::PinCard;

// "line 1|line 2" of every screen after `from`, trimmed, leaving out the '*' echo of the PIN.
std::vector<std::string> Screens(const sim::SimPad& pad, size_t from) {
    // Strips trailing spaces only. Leading ones stay, which is why the expected processing text
    // keeps its two spaces in front.
    auto trim = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    std::vector<std::string> out;
    for (size_t i = from; i < pad.screens().size(); ++i) {
        const auto& s = pad.screens()[i];
        // Dropping the echo screens keeps the expected lists independent of how many digits were
        // typed.
        if (s.line2.find('*') != std::string::npos) continue;
        out.push_back(trim(s.line1) + "|" + trim(s.line2));
    }
    return out;
}

// Opens a session with the simulated pad and powers `card` in the customer slot.
void OpenWithCard(sim::SimPad& pad, const std::shared_ptr<PinCard>& card) {
    // The card goes into the slot before the power-on, which needs a card there to answer it.
    pad.device().setCard(0, card);
    ASSERT_EQ(PP_iOpen(), PP_OK);
    ASSERT_EQ(PP_iSCPower(PP_SLOT_CARD, PP_POWER_ON), PP_OK);
}

// These texts have the form Screens builds, with a bar between the lines, so a text that ends in
// the bar has an empty second line.
const char kPrompt[] = "DIGITE A SENHA|";
const char kBlank[] = "|";
const char kProcessing[] = "  PROCESSANDO|";
// The status word of VERIFY picks one of the three wrong-PIN texts: 63C2 gives this one, 63C1 the
// warning about the last try, 63C0 the blocked text.
const char kRetry[] = "SENHA INCORRETA!|Tente novamente.";
const char kLast[] = "SENHA INCORRETA!|Proxima bloqueia";
const char kBlocked[] = "SENHA INCORRETA!|Senha bloqueada.";

// One dialogue. `tryCounter` is the card's whole answer in hex, data and status word, and `sws`
// are the status words of successive VERIFY commands. `sws` may hold an answer that is not used,
// as in the rows that end before a VERIFY.
struct Case {
    const char* name;
    const char* tryCounter;
    std::vector<const char*> sws;
    std::vector<std::string> customer;  // per prompt: the PIN, "D" cancel, "" pad time-out
    int16_t code;
    std::vector<std::string> screens;
};

// Only a counter that reads 0 or has 6 bytes stops the step before the prompt. One that is
// refused, missing or miscoded (length 05 with a single byte behind it) lets the PIN be asked for
// as usual. The wrong-PIN texts belong to 63Cx; 6983 also ends as blocked, but shows just the
// processing screen.
const std::vector<Case> kCases = {
    {"accepted at once", "9F170103 9000", {"9000"}, {"1234"}, 0, {kPrompt, kBlank, kProcessing}},
    {"wrong with two left, then accepted",
     "9F170103 9000",
     {"63C2", "9000"},
     {"1111", "1234"},
     0,
     {kPrompt, kBlank, kRetry, kPrompt, kBlank, kProcessing}},
    {"wrong with one left, then accepted",
     "9F170102 9000",
     {"63C1", "9000"},
     {"1111", "1234"},
     0,
     {kPrompt, kBlank, kLast, kPrompt, kBlank, kProcessing}},
    {"three wrong PINs block it",
     "9F170103 9000",
     {"63C2", "63C1", "63C0"},
     {"1111", "2222", "3333"},
     PP_ERR_AUTH_BLOCKED,
     {kPrompt, kBlank, kRetry, kPrompt, kBlank, kLast, kPrompt, kBlank, kBlocked, kProcessing}},
    {"try counter 0: no PIN asked", "9F170100 9000", {"9000"}, {}, PP_ERR_AUTH_BLOCKED, {}},
    {"try counter unknown to the card",
     "6A88",
     {"9000"},
     {"1234"},
     0,
     {kPrompt, kBlank, kProcessing}},
    {"try counter missing from the answer",
     "9F360200019000",
     {"9000"},
     {"1234"},
     0,
     {kPrompt, kBlank, kProcessing}},
    {"try counter broken coding",
     "9F1705019000",
     {"9000"},
     {"1234"},
     0,
     {kPrompt, kBlank, kProcessing}},
    {"try counter of 6 bytes", "9F1706010203040506 9000", {"9000"}, {}, PP_ERR_INTERNAL, {}},
    {"PIN blocked 69 83",
     "9F170103 9000",
     {"6983"},
     {"1234"},
     PP_ERR_AUTH_BLOCKED,
     {kPrompt, kBlank, kProcessing}},
    {"reference data invalidated 69 84",
     "9F170103 9000",
     {"6984"},
     {"1234"},
     PP_ERR_DATA_INVALIDATED,
     {kPrompt, kBlank, kProcessing}},
    {"other 69 xx",
     "9F170103 9000",
     {"6985"},
     {"1234"},
     PP_ERR_CARD_CODING,
     {kPrompt, kBlank, kProcessing}},
    {"other status",
     "9F170103 9000",
     {"6A80"},
     {"1234"},
     PP_ERR_CARD_CODING,
     {kPrompt, kBlank, kProcessing}},
    {"90 01 counts as accepted",
     "9F170103 9000",
     {"9001"},
     {"1234"},
     0,
     {kPrompt, kBlank, kProcessing}},
    {"cancel key: nothing shown after",
     "9F170103 9000",
     {"9000"},
     {"D"},
     PP_ERR_CANCELLED,
     {kPrompt, kBlank}},
    {"the pad's own time-out", "9F170103 9000", {"9000"}, {""}, PP_ERR_TIMEOUT, {kPrompt, kBlank}},
};

// A second-generation pad asks for the PIN and sends VERIFY itself; on a first-generation pad the
// PIN is typed as a text and VERIFY built by the library. The dialogue is the same on both.
const char kSecondGeneration[] = "0206061V2ABC";
const char kFirstGeneration[] = "0206061CHIPV2";

TEST(OfflinePinTest, CardAnswersGiveTheDialogueAndTheCode) {
    // The time-out exception below compares `identification` by address. That holds because the
    // loop runs over these same two arrays.
    for (const char* identification : {kSecondGeneration, kFirstGeneration})
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + " on " + identification);
            // A new pad and card for each row start with empty screen and command records, so
            // nothing counted below comes from the row before.
            sim::SimPad pad;
            pad.identification(identification);
            auto card = std::make_shared<PinCard>();
            card->tryCounter(c.tryCounter);
            for (const char* sw : c.sws) card->verify({sw});
            for (const std::string& answer : c.customer) support::AnswerNextPinPrompt(pad, answer);
            OpenWithCard(pad, card);
            // Opening the session and powering the card may show screens too; only those from here
            // on belong to the PIN dialogue.
            const size_t before = pad.screens().size();
            // The pad's own time-out of a typed text counts as a cancelled entry.
            const int16_t code = c.code == PP_ERR_TIMEOUT && identification == kFirstGeneration
                                     ? PP_ERR_CANCELLED
                                     : c.code;
            EXPECT_EQ(OfflinePinVerify(PIN_SELECTOR_EMV, 30, nullptr), code);
            EXPECT_EQ(Screens(pad, before), c.screens);
            // A VERIFY goes out for each PIN entered, and a cancelled or timed-out prompt sends
            // none. Three wrong PINs give 3 - 0 = 3 commands, the cancel key gives 1 - 1 = 0.
            const size_t asked = c.customer.size() -
                                 (c.code == PP_ERR_CANCELLED || c.code == PP_ERR_TIMEOUT ? 1 : 0);
            EXPECT_EQ(card->verifies.size(), asked);
            ASSERT_GE(card->commands().size(), 1u);
            // GET DATA for tag 9F17 comes first in each row, also where its answer means that no
            // PIN is asked for.
            EXPECT_EQ(sim::BytesHex(card->commands()[0]), "80CA9F1700");
            PP_iClose();
        }
}

// The selector shows up in P2 of the VERIFY header 00 20 00 P2: 80 for the EMV selector, 01 for
// the purse. The data is 8 bytes, 24 12 34 and five FF, so the same PIN gives the same block for
// both selectors and both pads.
TEST(OfflinePinTest, TheSelectorNamesThePinReferenceOfVerify) {
    for (const char* identification : {kSecondGeneration, kFirstGeneration})
        for (uint8_t selector : {PIN_SELECTOR_EMV, PIN_SELECTOR_PURSE}) {
            SCOPED_TRACE(identification);
            sim::SimPad pad;
            pad.identification(identification);
            auto card = std::make_shared<PinCard>();
            card->verify({"9000"});
            support::AnswerNextPinPrompt(pad, "1234");
            OpenWithCard(pad, card);
            ASSERT_EQ(OfflinePinVerify(selector, 30, nullptr), 0);
            ASSERT_EQ(card->verifies.size(), 1u);
            // The pad builds the plaintext PIN block of format 2: control 24, digits, F padding.
            EXPECT_EQ(card->verifies[0],
                      std::string(selector == PIN_SELECTOR_EMV ? "00200080" : "00200001") +
                          "08241234FFFFFFFFFF");
            PP_iClose();
        }
}

TEST(OfflinePinTest, AWrongPinTextStandsForOneAndAHalfSeconds) {
    sim::SimPad pad;
    auto card = std::make_shared<PinCard>();
    card->verify({"63C2", "9000"});
    support::AnswerNextPinPrompt(pad, "1111", 100);
    support::AnswerNextPinPrompt(pad, "1234", 100);
    OpenWithCard(pad, card);
    const size_t before = pad.screens().size();
    ASSERT_EQ(OfflinePinVerify(PIN_SELECTOR_EMV, 30, nullptr), 0);
    uint64_t wrongAt = 0, promptAgainAt = 0;
    for (size_t i = before; i < pad.screens().size(); ++i) {
        const auto& s = pad.screens()[i];
        if (s.line1 == "SENHA INCORRETA!") wrongAt = s.atMs;
        // The first prompt is passed over because `wrongAt` is still 0, and the zero check on
        // `promptAgainAt` keeps the earliest prompt after the error. Lines are not trimmed here,
        // so the prompt is matched by its beginning.
        if (wrongAt != 0 && promptAgainAt == 0 && s.line1.rfind("DIGITE A SENHA", 0) == 0) {
            promptAgainAt = s.atMs;
        }
    }
    // Should the second prompt never appear, the unsigned difference below wraps to a huge number
    // and breaks the upper bound.
    ASSERT_NE(wrongAt, 0u);
    EXPECT_GE(promptAgainAt - wrongAt, 1500u);
    EXPECT_LT(promptAgainAt - wrongAt, 1800u);
}

// Abort callback for the PIN entry; a nonzero result ends it.
int16_t TK_API AbortAlways() {
    return 1;
}

TEST(OfflinePinTest, AnAbortedEntryReturnsCancelledWithoutProcessing) {
    sim::SimPad pad;
    auto card = std::make_shared<PinCard>();
    // The card would accept a PIN, so an empty `verifies` at the end shows that the abort came
    // before any command was sent.
    card->verify({"9000"});
    OpenWithCard(pad, card);
    const size_t before = pad.screens().size();
    EXPECT_EQ(OfflinePinVerify(PIN_SELECTOR_EMV, 30, AbortAlways), PP_ERR_CANCELLED);
    for (const std::string& s : Screens(pad, before)) EXPECT_NE(s, kProcessing);
    EXPECT_TRUE(card->verifies.empty());
}

}  // namespace

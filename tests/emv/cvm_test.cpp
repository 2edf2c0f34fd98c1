// Cardholder verification: CVM Lists against this terminal in the simulated PIN pad, with the
// customer's PIN outcome, giving CVM Results, TVR, TSI and the card request's flags.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "emv/cvm.h"
#include "emv/terminal_data.h"
#include "support/emv_terminal.h"
#include "support/pin_card.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace {

using support::PinCard;

// The two four-byte amounts that open a CVM List, both zero. The trailing space lets a row's rules
// be appended directly.
const char kAmounts[] = "00 00 00 00 00 00 00 00 ";

// One row gives the card's side (AIP, rules, VERIFY answers), the customer's side, and everything
// the verification must leave behind.
struct Case {
    const char* name;
    const char* aip;
    // Pairs of CVM code and condition. An empty string differs from null: it gives a list of only
    // the eight amount bytes, which is refused with PP_ERR_CARD_DATA.
    const char* rules;                  // after the amounts; null: no CVM List
    std::vector<const char*> sws;       // the card's VERIFY answers
    std::vector<std::string> customer;  // per PIN prompt: PIN, "D" cancel, "" pad time-out
    int16_t code;
    // Expected object 9F34: the CVM code, its condition and the result, where 00 is unknown, 01
    // failed and 02 successful. Null means the object must not be stored, as in the rows that end
    // with an error.
    const char* results;
    const char* tvr;
    const char* tsi;
    uint16_t flags;
};

// Bit 40 of a CVM code allows the next rule after a failure. With 41 03 1E 03 a cancelled PIN
// moves on to signature and gives 1E 03 00; with 01 03 1E 03 a blocked PIN stops there and gives
// 01 03 01. An unrecognised code such as 06 moves on even without that bit. TVR bits add up: A0 in
// byte 3 is 80, verification failed, plus 20, PIN try limit exceeded.
const std::vector<Case> kCases = {
    {"AIP without cardholder verification",
     "00 00",
     "1F 00",
     {},
     {},
     0,
     "3F 00 00",
     "00 00 00 00 00",
     "00 00",
     0},
    {"no CVM List", "10 00", nullptr, {}, {}, 0, "3F 00 00", "20 00 00 00 00", "00 00", 0},
    {"no CVM required", "10 00", "1F 00", {}, {}, 0, "1F 00 02", "00 00 00 00 00", "40 00", 0},
    {"signature",
     "10 00",
     "5E 03",
     {},
     {},
     0,
     "5E 03 00",
     "00 00 00 00 00",
     "40 00",
     PP_CVM_SIGNATURE},
    {"online PIN",
     "10 00",
     "42 03 1E 03",
     {},
     {},
     0,
     "42 03 00",
     "00 00 04 00 00",
     "40 00",
     PP_CVM_ONLINE_PIN},
    {"offline PIN accepted",
     "10 00",
     "41 03 1E 03",
     {"9000"},
     {"1234"},
     0,
     "41 03 02",
     "00 00 00 00 00",
     "40 00",
     PP_CVM_OFFLINE_PIN},
    {"offline PIN and signature",
     "10 00",
     "03 00",
     {"9000"},
     {"1234"},
     0,
     "03 00 02",
     "00 00 00 00 00",
     "40 00",
     PP_CVM_OFFLINE_PIN | PP_CVM_SIGNATURE},
    {"PIN not entered, then signature",
     "10 00",
     "41 03 1E 03",
     {"9000"},
     {"D"},
     0,
     "1E 03 00",
     "00 00 08 00 00",
     "40 00",
     PP_CVM_SIGNATURE},
    {"PIN blocked without apply-next",
     "10 00",
     "01 03 1E 03",
     {"63C0"},
     {"1111"},
     0,
     "01 03 01",
     "00 00 A0 00 00",
     "40 00",
     0},
    {"PIN reference invalidated, then no CVM",
     "10 00",
     "41 00 1F 00",
     {"6984"},
     {"1111"},
     0,
     "1F 00 02",
     "00 00 20 00 00",
     "40 00",
     0},
    {"PIN time-out ends the flow",
     "10 00",
     "41 03 1E 03",
     {"9000"},
     {""},
     PP_ERR_TIMEOUT,
     nullptr,
     "00 00 00 00 00",
     "00 00",
     0},
    {"other card status ends the flow",
     "10 00",
     "41 03 1E 03",
     {"6A80"},
     {"1234"},
     PP_ERR_CARD_CODING,
     nullptr,
     "00 00 00 00 00",
     "00 00",
     0},
    {"enciphered PIN not offered, next rule",
     "10 00",
     "44 03 1F 03",
     {},
     {},
     0,
     "1F 03 02",
     "00 00 00 00 00",
     "40 00",
     0},
    {"enciphered PIN and signature fails the list",
     "10 00",
     "05 03 1F 03",
     {},
     {},
     0,
     "05 03 01",
     "00 00 80 00 00",
     "40 00",
     0},
    {"fail CVM processing",
     "10 00",
     "00 00 1F 00",
     {},
     {},
     0,
     "00 00 01",
     "00 00 80 00 00",
     "40 00",
     0},
    {"unrecognised CVM goes on without apply-next",
     "10 00",
     "06 00 1E 00",
     {},
     {},
     0,
     "1E 00 00",
     "00 00 40 00 00",
     "40 00",
     PP_CVM_SIGNATURE},
    {"unrecognised CVMs only",
     "10 00",
     "20 00 3F 00",
     {},
     {},
     0,
     "3F 00 00",
     "00 00 C0 00 00",
     "40 00",
     0},
    {"conditions not satisfied",
     "10 00",
     "1F 01 1E 04 02 06",
     {},
     {},
     0,
     "3F 00 00",
     "00 00 80 00 00",
     "40 00",
     0},
    {"condition skipped, next satisfied",
     "10 00",
     "1F 05 5E 02",
     {},
     {},
     0,
     "5E 02 00",
     "00 00 00 00 00",
     "40 00",
     PP_CVM_SIGNATURE},
    {"list of 8 bytes",
     "10 00",
     "",
     {},
     {},
     PP_ERR_CARD_DATA,
     nullptr,
     "00 00 00 00 00",
     "00 00",
     0},
    {"list of odd length",
     "10 00",
     "1F 00 1E",
     {},
     {},
     PP_ERR_CARD_DATA,
     nullptr,
     "00 00 00 00 00",
     "00 00",
     0},
};

// Runs every row from a newly opened pad to the stored results. Pad, card and customer answers
// must be ready before the call, because the PIN prompt and VERIFY take place inside it.
TEST(CardholderVerificationTest, CvmListsGiveResultsTvrTsiAndFlags) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new pad per row keeps PIN prompts and card state from reaching the next one.
        sim::SimPad pad;
        pad.identification("0206061V2ABC");  // the pad asks for the PIN and sends VERIFY
        auto card = std::make_shared<PinCard>();
        for (const char* sw : c.sws) card->verify({sw});
        pad.device().setCard(0, card);
        for (const std::string& answer : c.customer) support::AnswerNextPinPrompt(pad, answer);
        ASSERT_EQ(PP_iOpen(), PP_OK);
        // The card has to be powered before the verification, which sends it VERIFY for an offline
        // PIN.
        ASSERT_EQ(PP_iSCPower(PP_SLOT_CARD, PP_POWER_ON), PP_OK);
        std::vector<emvtest::CardObject> objects;
        // A named string, because the card object holds only the pointer from c_str() and the text
        // must live until SetUpTerminal has read it.
        const std::string list = std::string(kAmounts) + (c.rules != nullptr ? c.rules : "");
        if (c.rules != nullptr) objects.push_back({0x8E, list.c_str()});
        emvtest::SetUpTerminal(nullptr, objects, c.aip);
        uint16_t flags = 0;
        EXPECT_EQ(EmvCardholderVerification(30, nullptr, &flags), c.code);
        // Stored reports a missing object as the text "absent".
        EXPECT_EQ(emvtest::Stored(0x9F34), c.results != nullptr ? c.results : "absent");
        EXPECT_EQ(emvtest::Tvr(), c.tvr);
        // TSI stays 00 00 when the AIP or a missing list rules the verification out, and also when
        // an error ends it; a list that was worked through gives 40 00, even if it failed.
        EXPECT_EQ(emvtest::Tsi(), c.tsi);
        EXPECT_EQ(flags, c.flags);
        // Each entered PIN must cause one VERIFY. A final cancel or time-out sends none, so
        // {"1234"} expects 1 and {"D"} expects 1 - 1 = 0.
        EXPECT_EQ(card->verifies.size(),
                  c.customer.size() - (!c.customer.empty() && (c.customer.back() == "D" ||
                                                               c.customer.back().empty())
                                           ? 1
                                           : 0));
        PP_iClose();
    }
}

TEST(CardholderVerificationTest, TheCvmResultsAreTraced) {
    emvtest::TraceCapture trace;
    // Rule 1F needs no PIN, so this test runs without a simulated pad or card.
    emvtest::SetUpTerminal(nullptr, {{0x8E, "00 00 00 00 00 00 00 00 1F 03"}}, "10 00");
    uint16_t flags = 0;
    ASSERT_EQ(EmvCardholderVerification(30, nullptr, &flags), 0);
    // The whole captured text is compared, so any additional trace output would fail the test too.
    EXPECT_EQ(trace.Text(), "\nCVM Results >> 1F 03 02");
}

}  // namespace

// The EMV transaction flow: the terminal data objects it places in the EMV data store at its
// start, and the end of the flow at a failing application data step.
#include <gtest/gtest.h>

#include <string>

#include "config/config.h"
#include "emv/store.h"
#include "emv/terminal_data.h"
#include "emv/transaction.h"
#include "support/card_outputs.h"
#include "support/emv_terminal.h"
#include "support/hex.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace {

using support::Hex;
using support::ToHex;

std::string StoreHex() {
    return ToHex(support::Bytes(StoreBuffer(), StoreBuffer() + StoreLength()));
}

// Expected store contents after a set-up without a date; the order of the objects matters because
// the whole text is compared.
const char kTerminalObjects[] =
    "95 05 00 00 00 00 00 9B 02 00 00 82 02 00 00 9F 1A 02 00 76 5F 2A 02 09 86 5F 36 01 02 "
    "9F 09 02 00 84 9F 33 03 E0 E0 80 9F 40 05 60 00 B0 F0 00 9F 35 01 21";

TEST(EmvTransactionTest, TheTerminalObjectsComeFirstAndTheDateOnlyWhenGiven) {
    emvtest::SetUpTerminal(nullptr);
    EXPECT_EQ(StoreHex(), kTerminalObjects);
    // This set-up follows another without a clear in between, yet each object is expected once.
    // The century is dropped, so 20250615 is stored as 25 06 15.
    emvtest::SetUpTerminal("20250615");
    EXPECT_EQ(StoreHex(), std::string(kTerminalObjects) + " 9A 03 25 06 15");
    // A date text shorter than promised is read only to its end.
    emvtest::SetUpTerminal("2025");
    // After the century only the year digits 25 are left, and the month and day become 00.
    EXPECT_EQ(emvtest::Stored(0x9A), "25 00 00");
}

TEST(EmvTransactionTest, TheSetUpEmptiesTheStoreOfThePreviousCard) {
    // 5F28 holds 00 76, the same code as the terminal's 9F1A, which makes the relation domestic.
    emvtest::SetUpTerminal("20250615", {{0x5A, "47 61 73 90"}, {0x5F28, "00 76"}});
    ASSERT_EQ(EmvCountryRelationSet(), 0);
    ASSERT_EQ(EmvCountryRelation(), EMV_COUNTRY_DOMESTIC);
    // Leaves a changed byte behind; the text expected below starts with 95 and five zero bytes, so
    // the set-up must write it afresh.
    EmvTvr()[0] = 0xFF;
    EmvTerminalDataSetUp(nullptr);
    EXPECT_EQ(StoreHex(), kTerminalObjects);
    EXPECT_EQ(EmvCountryRelation(), EMV_COUNTRY_UNKNOWN);
}

TEST(EmvTransactionTest, TheConfiguredCountryIsTheTerminalCountryCode) {
    sim::SimPad pad;
    pad.ini("EMV", "Country", "840");
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EmvTerminalDataSetUp(nullptr);
    // The three digits 840 are padded on the left to four and packed two to a byte, giving 08 40.
    EXPECT_EQ(emvtest::Stored(0x9F1A), "08 40");
    EXPECT_EQ(emvtest::Stored(0x9F09), "00 84");
    PP_iClose();
}

TEST(EmvTransactionTest, AFailingApplicationDataStepEndsTheFlowWithItsCode) {
    emvtest::TraceCapture trace;
    emvtest::SetUpTerminal(nullptr);
    support::CardOutputs out;
    CardRequest request = out.Request(30);
    request.pszDate = "20250615";
    const uint8_t aid[] = {0xA0, 0x00, 0x00, 0x00, 0x04, 0x10, 0x10};
    const int16_t r = EmvTransaction(&request, aid, sizeof aid);
    EXPECT_NE(r, 0);
    // The set-up above gave no date, so this one comes from the request: the flow had stored its
    // terminal objects before the failing step.
    EXPECT_EQ(emvtest::Stored(0x9A), "25 06 15");
    // The heading of the later step must be missing from the trace, which shows that the flow
    // stopped before reaching it.
    EXPECT_EQ(trace.Text().find("-- EMV: Offline Data Authentication"), std::string::npos);
}

}  // namespace

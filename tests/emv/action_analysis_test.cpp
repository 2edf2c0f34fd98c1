// Terminal action analysis: the TVR against the card's IAC-Denial and the terminal's own
// denial code, the decline with 8A "Z1", and the trace of both codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "emv/action_analysis.h"
#include "emv/terminal_data.h"
#include "support/emv_terminal.h"
#include "tornikel.h"

namespace {

using emvtest::CardObject;
using support::Hex;

struct Case {
    const char* name;
    const char* tvr;
    std::vector<CardObject> card;
    int16_t code;
    bool decline;
};

// A row declines when a TVR bit is also set in the IAC-Denial or in the terminal's own code. With
// 00 00 80 88 00 against DF 7F 7F 77 FF, 80 & 7F and 88 & 77 are both 0, so nothing matches. In
// the last row the short IAC ends the analysis with an error, although 40 in byte 1 would decline
// by itself.
const std::vector<Case> kCases = {
    {"clean TVR, no IAC", "00 00 00 88 00", {}, 0, false},
    {"SDA failed declines without an IAC", "40 00 00 88 00", {}, 0, true},
    {"DDA failed bit declines by the terminal code", "08 00 00 00 00", {}, 0, true},
    {"ICC data missing alone goes online", "20 00 00 88 00", {}, 0, false},
    {"ICC data missing in the IAC-Denial declines",
     "20 00 00 88 00",
     {{0x9F0E, "20 00 00 00 00"}},
     0,
     true},
    {"IAC-Denial on expired application", "00 40 00 88 00", {{0x9F0E, "00 40 00 00 00"}}, 0, true},
    {"IAC-Denial bits not in the TVR", "00 00 80 88 00", {{0x9F0E, "DF 7F 7F 77 FF"}}, 0, false},
    {"IAC-Denial on the floor limit bit", "00 00 00 88 00", {{0x9F0E, "00 00 00 80 00"}}, 0, true},
    {"IAC-Denial of 4 bytes", "40 00 00 88 00", {{0x9F0E, "00 00 00 00"}}, PP_ERR_CARD_DATA, false},
};

TEST(TerminalActionAnalysisTest, TvrAgainstTheDenialCodes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        emvtest::SetUpTerminal("20250615", c.card);
        const support::Bytes tvr = Hex(c.tvr);
        std::memcpy(EmvTvr(), tvr.data(), 5);
        // Starts as the opposite of the expected value, so the function has to write the flag
        // itself, on the error row too.
        bool decline = !c.decline;
        EXPECT_EQ(EmvTerminalActionAnalysis(&decline), c.code);
        EXPECT_EQ(decline, c.decline);
        EXPECT_EQ(emvtest::Stored(0x8A), c.decline ? "5A 31" : "absent");
    }
}

TEST(TerminalActionAnalysisTest, TheTraceShowsTvrIacAndTheDecline) {
    emvtest::TraceCapture trace;
    emvtest::SetUpTerminal("20250615", {{0x9F0E, "00 00 00 00 01"}});
    // Bit 40 is not in this IAC, which has only 01 in byte 5, so the decline traced below comes
    // from the terminal's own code.
    std::memcpy(EmvTvr(), Hex("40 00 00 88 00").data(), 5);
    bool decline = false;
    ASSERT_EQ(EmvTerminalActionAnalysis(&decline), 0);
    EXPECT_EQ(trace.Text(),
              "\nTVR    >> 40 00 00 88 00"
              "\nIACden >> 00 00 00 00 01"
              "\n\n*** Transacao negada pelo terminal");
}

TEST(TerminalActionAnalysisTest, AnAbsentIacIsTracedAsZeros) {
    emvtest::TraceCapture trace;
    emvtest::SetUpTerminal("20250615");
    // Starts true so that the false below is the function's own answer. The TVR is left as the
    // set-up made it.
    bool decline = true;
    ASSERT_EQ(EmvTerminalActionAnalysis(&decline), 0);
    EXPECT_FALSE(decline);
    EXPECT_EQ(trace.Text(), "\nTVR    >> 00 00 00 00 00\nIACden >> 00 00 00 00 00");
}

TEST(TerminalActionAnalysisTest, ACardCarrying8AMakesTheDeclineFailWithTheStoreCode) {
    emvtest::SetUpTerminal("20250615", {{0x8A, "30 30"}});
    // The TVR must lead to a decline, since only then is 8A stored and meets the 8A that the card
    // already supplied.
    std::memcpy(EmvTvr(), Hex("40 00 00 00 00").data(), 5);
    bool decline = false;
    EXPECT_EQ(EmvTerminalActionAnalysis(&decline), PP_ERR_CARD_DATA);
}

}  // namespace

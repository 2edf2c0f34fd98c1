// The card-slot exports against the simulated PIN pad: a first-generation pad on which the
// library builds VERIFY from the typed PIN, the wait for the card to be taken out, and the
// masked trace of a real exchange.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "config/trace.h"
#include "core/virtual_card.h"
#include "core/virtual_clock.h"
#include "testing/sim_pad.h"
#include "tornikel.h"
#include "support/read_file.h"

namespace {

using sim::BytesHex;
using sim::HexBytes;
using sim::SimPad;

const char kFirstGeneration[] = "0011211CHIP";  // no bPinPadV2, text form

using support::ReadFile;

// Tracing is switched on after PP_iOpen here (the fixture's configuration file is found only
// by the open itself); it is switched off again at the end of each test.
class TraceOff {
   public:
    ~TraceOff() { TraceSetFileName(""); }
};

TEST(CardSlotSimTest, AFirstGenerationPadTypesThePinAndTheLibraryBuildsVerify) {
    struct Case {
        const char* typed;
        const char* sw;
    } cases[] = {{"1234", "9000"}, {"9999", "63C2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TraceOff traceOff;
        SimPad pad;
        pad.identification(kFirstGeneration);
        auto card = std::make_shared<sim::ScriptedCard>();
        card->on("0020008008241234FFFFFFFFFF", "9000").on("00200080*", "63C2");
        pad.device().setCard(0, card);
        pad.typeTextAt(4000, c.typed);
        ASSERT_EQ(PP_iOpen(), PP_OK);
        TraceSetFileName((pad.dir() + "/trace.log").c_str());
        ASSERT_EQ(PP_iSCPower(0, PP_POWER_ON), PP_OK);
        const uint8_t header[4] = {0x00, 0x20, 0x00, 0x80};
        uint8_t sw[2] = {0, 0};
        ASSERT_EQ(PP_iSCVerifyPIN(0, "SENHA", 10, header, 2, nullptr, sw), PP_OK);
        EXPECT_EQ(BytesHex({sw[0], sw[1]}), c.sw);
        ASSERT_EQ(card->commands().size(), 1u);
        EXPECT_EQ(card->commands()[0].size(), 13u);
        const std::string trace = ReadFile(pad.dir() + "/trace.log");
        EXPECT_NE(trace.find("\nCmd >> 00 20 00 80 08\n"), std::string::npos) << trace;
        EXPECT_EQ(trace.find(c.typed[0] == '1' ? "12 34" : "99 99"), std::string::npos);
    }
}

TEST(CardSlotSimTest, RemoveCardWaitsUntilTheCardIsTaken) {
    SimPad pad;
    pad.device().setCard(0, std::make_shared<sim::ScriptedCard>());
    ASSERT_EQ(PP_iOpen(), PP_OK);
    const uint64_t start = pad.nowMs();
    pad.device().removeCard(start + 4000, 0);
    const size_t before = pad.screens().size();
    ASSERT_EQ(PP_iRemoveCard("OBRIGADO", 1), PP_OK);
    EXPECT_GE(pad.nowMs(), start + 4000) << "the seconds do not limit the wait";
    bool askedToRemove = false;
    for (size_t i = before; i < pad.screens().size(); ++i) {
        askedToRemove |= pad.screens()[i].line1 == "    RETIRE O    ";
    }
    EXPECT_TRUE(askedToRemove);
    EXPECT_EQ(pad.screenLine(0), std::string(16, ' '));
}

TEST(CardSlotSimTest, ARecordHoldingThePanIsTracedMasked) {
    TraceOff traceOff;
    SimPad pad;
    pad.identification(kFirstGeneration);
    auto card = std::make_shared<sim::ScriptedCard>();
    card->on("00B2010C00", "701C5A08541333008960107557105413330089601075D25122011234567F9000");
    pad.device().setCard(0, card);
    ASSERT_EQ(PP_iOpen(), PP_OK);
    TraceSetFileName((pad.dir() + "/trace.log").c_str());
    ASSERT_EQ(PP_iSCPower(0, PP_POWER_ON), PP_OK);
    const uint8_t command[5] = {0x00, 0xB2, 0x01, 0x0C, 0x00};
    uint8_t answer[PP_SC_ANSWER_SIZE];
    int16_t length = 0;
    ASSERT_EQ(PP_iSCTransmit(0, 5, command, &length, answer), PP_OK);
    EXPECT_EQ(BytesHex(std::vector<uint8_t>(answer, answer + length)),
              "701C5A08541333008960107557105413330089601075D25122011234567F9000");
    const std::string trace = ReadFile(pad.dir() + "/trace.log");
    EXPECT_NE(trace.find("\nRsp >> 70 1C 5A 08 54 13 33 FF FF FF 10 75 57 10 54 13 33 FF FF FF "
                         "10 75 FF FF FF FF FF FF FF FF 90 00"),
              std::string::npos)
        << trace;
}

}  // namespace

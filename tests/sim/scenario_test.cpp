// Scenario text of the simulated PIN pad.
#include "core/scenario.h"

#include <gtest/gtest.h>

#include "core/pinpad_device.h"

namespace {

TEST(PadScenario, StatementsSetThePadAndScheduleTheCustomer) {
    sim::Scenario s;
    std::string error;
    ASSERT_TRUE(
        sim::ScenarioParse("# demo\n"
                           "id 0206061CHIP V2\r\n"
                           "speeds 9600,1200\n"
                           "\n"
                           "refuse-speed-change\n"
                           "answer-delay 20\n"
                           "fault corrupt-lrc 2\n"
                           "fault silent always\n"
                           "at 1500 key 5\n"
                           "at 1600 key confirm\n"
                           "at 2000 text 12 34\n"
                           "at 3000 timeout\n"
                           "at 4000 swipe 1234=99|B1234^X|00|00|\n",
                           &s, &error))
        << error;
    EXPECT_EQ(s.config.identification, "0206061CHIP V2");
    EXPECT_EQ(s.config.speeds, (std::set<uint32_t>{1200, 9600}));
    EXPECT_TRUE(s.config.refuseSpeedChange);
    EXPECT_EQ(s.config.answerDelayMs, 20u);
    EXPECT_EQ(s.faults.corruptLrc, 2);
    EXPECT_EQ(s.faults.silent, -1);
    ASSERT_EQ(s.events.size(), 5u);
    EXPECT_EQ(s.events[0].text, "5");
    EXPECT_EQ(s.events[1].text, "#");
    EXPECT_EQ(s.events[2].text, "12 34");
    EXPECT_EQ(s.events[3].kind, sim::PadEvent::Kind::Timeout);
    EXPECT_EQ(s.events[4].text,
              "1234=99\x1C"
              "B1234^X\x1C"
              "00\x1C"
              "00\x1C");
    EXPECT_EQ(s.events[4].atMs, 4000u);
}

TEST(PadScenario, ABadLineIsReportedWithItsNumber) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"id X\nat 10 key Q\n", "line 2: unknown key 'Q'"},
        {"speeds 19200,fast\n", "line 1: bad speed 'fast'"},
        {"at soon key 5\n", "line 1: bad time 'soon'"},
        {"fault explode 1\n", "line 1: unknown fault 'explode'"},
        {"dance\n", "line 1: unknown statement 'dance'"},
    };
    for (const Case& c : cases) {
        sim::Scenario s;
        std::string error;
        EXPECT_FALSE(sim::ScenarioParse(c.text, &s, &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(PadScenario, CardsAreScriptedPerSlot) {
    sim::Scenario s;
    std::string error;
    ASSERT_TRUE(
        sim::ScenarioParse("card 0 atr 3B020102\n"
                           "card 0 on 00B2* 70009000\n"
                           "card 0 out\n"
                           "card 1 t0-procedure\n"
                           "at 100 insert 0\n",
                           &s, &error))
        << error;
    sim::PinPadDevice pad;
    sim::ScenarioApply(s, pad, 0);
    EXPECT_FALSE(pad.cardPresent(0));
    EXPECT_TRUE(pad.cardPresent(1));
    pad.advance(100);
    ASSERT_TRUE(pad.cardPresent(0));
    EXPECT_EQ(sim::BytesHex(pad.card(0)->powerOn()), "3B020102");
    EXPECT_EQ(sim::BytesHex(pad.card(0)->transmit(sim::HexBytes("00B2010C00"))), "70009000");

    sim::Scenario bad;
    EXPECT_FALSE(sim::ScenarioParse("card 2 out\n", &bad, &error));
    EXPECT_EQ(error, "line 1: bad slot '2'");
}

TEST(PadScenario, ApplyShiftsTheEventsToTheFirstOpen) {
    sim::Scenario s;
    ASSERT_TRUE(sim::ScenarioParse("speeds any\nat 100 key 5\n", &s, nullptr));
    sim::PinPadDevice pad;
    sim::ScenarioApply(s, pad, 1000);
    EXPECT_TRUE(pad.speeds().empty());
    EXPECT_EQ(pad.nextWake(), std::optional<uint64_t>(1100));
}

}  // namespace

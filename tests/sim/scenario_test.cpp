// Scenario text of the simulated PIN pad.
#include "core/scenario.h"

#include <gtest/gtest.h>

#include "core/pinpad_device.h"
#include "core/virtual_card.h"
#include "pad_host.h"

namespace {

// The text mixes a comment, an empty line and one CR LF ending with the statements. The checks
// below would fail if any of these were taken as content or stopped the parsing.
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
    // The CR before the line feed must be dropped, or it would become the last character of the
    // identification.
    EXPECT_EQ(s.config.identification, "0206061CHIP V2");
    EXPECT_EQ(s.config.speeds, (std::set<uint32_t>{1200, 9600}));
    EXPECT_TRUE(s.config.refuseSpeedChange);
    EXPECT_EQ(s.config.answerDelayMs, 20u);
    EXPECT_EQ(s.faults.corruptLrc, 2);
    // A count limits a fault to that many times, as the 2 above does. The word "always" is stored
    // as -1, so code that counts faults down must not treat a negative value as used up.
    EXPECT_EQ(s.faults.silent, -1);
    ASSERT_EQ(s.events.size(), 5u);
    EXPECT_EQ(s.events[0].text, "5");
    // The confirm key is stored as the character #, while digit keys are stored as themselves.
    EXPECT_EQ(s.events[1].text, "#");
    EXPECT_EQ(s.events[2].text, "12 34");
    EXPECT_EQ(s.events[3].kind, sim::PadEvent::Kind::Timeout);
    // Each | of the statement becomes the separator 1C, including the last one, so four fields
    // give four separators. The literal is cut after each \x1C because a hexadecimal escape takes
    // every hex digit that follows: "\x1CB1234" would be read as one oversized character.
    EXPECT_EQ(s.events[4].text,
              "1234=99\x1C"
              "B1234^X\x1C"
              "00\x1C"
              "00\x1C");
    EXPECT_EQ(s.events[4].atMs, 4000u);
}

// Each text fails on one line, and the message must give that line's number and quote the
// offending word where there is one. The first case has a valid line before the bad one, which
// shows that lines are counted from 1.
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
        {"after passe 100 key 5\n", "line 1: after needs a screen text in double quotes"},
        {"after \"passe\" soon key 5\n", "line 1: bad time 'soon'"},
        {"master-key 10 00112233445566778899AABBCCDDEEFF\n", "line 1: bad master key number '10'"},
        {"master-key 1 0011\n", "line 1: a master key is 32 hexadecimal digits"},
    };
    // Scenario and message are new for each case, so nothing read before a bad line, such as "id
    // X", can reach the next case.
    for (const Case& c : cases) {
        sim::Scenario s;
        std::string error;
        EXPECT_FALSE(sim::ScenarioParse(c.text, &s, &error));
        EXPECT_EQ(error, c.error);
    }
}

// Slot 0 is described but starts empty because of "card 0 out", and the insert event fills it at
// 100 ms. Slot 1 has only a procedure statement, which is enough for a card to be there from the
// start.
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
    // An event due exactly at the time reached is carried out, so advancing to 100 runs the insert
    // of "at 100".
    pad.advance(100);
    ASSERT_TRUE(pad.cardPresent(0));
    EXPECT_EQ(sim::BytesHex(pad.card(0)->powerOn()), "3B020102");
    EXPECT_EQ(sim::BytesHex(pad.card(0)->transmit(sim::HexBytes("00B2010C00"))), "70009000");

    sim::Scenario bad;
    EXPECT_FALSE(sim::ScenarioParse("card 2 out\n", &bad, &error));
    EXPECT_EQ(error, "line 1: bad slot '2'");
}

// A screen starts at most one waiting event, the first in scenario order whose text it contains,
// and that event is then used up. The first screen below contains both "Insira" and "passe o
// cartao", yet only the swipe starts. The second showing of "passe o cartao" takes the key event,
// and the insert waits until the third screen.
TEST(PadScenario, AnAfterEventWaitsForEachShowingOfItsScreen) {
    sim::Scenario s;
    std::string error;
    ASSERT_TRUE(
        sim::ScenarioParse("after \"passe o cartao\" 300 swipe 4000=25121010|B4^A^2512101|\n"
                           "after \"passe o cartao\" 50 key 7\n"
                           "after \"Insira\" 0 insert 0\n"
                           "card 0 out\n"
                           "master-key 2 00112233445566778899AABBCCDDEEFF\n",
                           &s, &error))
        << error;
    ASSERT_EQ(s.screenEvents.size(), 3u);
    EXPECT_EQ(s.screenEvents[0].text, "passe o cartao");
    EXPECT_EQ(s.screenEvents[0].event.atMs, 300u);
    EXPECT_EQ(s.screenEvents[0].event.text,
              "4000=25121010\x1C"
              "B4^A^2512101\x1C");
    EXPECT_EQ(sim::BytesHex(s.config.masterKeys.at(2)), "00112233445566778899AABBCCDDEEFF");

    simtest::PadHost host;
    sim::ScenarioApply(s, host.pad, 0);
    EXPECT_EQ(host.pad.nextWake(), std::nullopt);  // nothing before a screen
    host.at(1000);
    host.send("Z8    Insira ou\x1C passe o cartao");
    host.take();
    // Only the first waiting event for this text starts: the swipe, 300 ms later.
    EXPECT_EQ(host.pad.nextWake(), std::optional<uint64_t>(1300));
    host.at(2000);
    host.send("Z8 passe o cartao");
    host.take();
    // The swipe was used by the first screen, so this one starts the key event, due at 2000 + 50.
    EXPECT_EQ(host.pad.nextWake(), std::optional<uint64_t>(2050));
    host.at(3000);
    // Slot 0 is still empty although the screen sent at 1000 contained "Insira", which shows that
    // the insert had not been started by it.
    EXPECT_FALSE(host.pad.cardPresent(0));
    host.send("Z8Insira o cartao");
    host.takeAt(3001);
    EXPECT_TRUE(host.pad.cardPresent(0));
}

// Event times in the text are relative, and the last argument of ScenarioApply is added to them:
// 100 + 1000 = 1100. The parser accepts a null error pointer here, where the text is valid.
TEST(PadScenario, ApplyShiftsTheEventsToTheFirstOpen) {
    sim::Scenario s;
    ASSERT_TRUE(sim::ScenarioParse("speeds any\nat 100 key 5\n", &s, nullptr));
    sim::PinPadDevice pad;
    sim::ScenarioApply(s, pad, 1000);
    // "speeds any" is held as an empty set, so an empty set means no restriction and not that
    // every speed is refused.
    EXPECT_TRUE(pad.speeds().empty());
    EXPECT_EQ(pad.nextWake(), std::optional<uint64_t>(1100));
}

}  // namespace

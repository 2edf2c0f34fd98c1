// Named test cards: swipes and chip cards picked by name in scenarios and by a person.
#include "core/test_cards.h"

#include <gtest/gtest.h>

#include "core/frame_codec.h"
#include "core/pinpad_device.h"
#include "core/virtual_card.h"
#include "live/live_commands.h"

namespace {

// A string rather than a character, so that + can join it to the fields. Keeping it apart also
// avoids literals in which \x1C is followed by a hex digit, as in "B5500", and swallows it.
const std::string FS(1, '\x1C');

// A swipe can name a card of the scenario, name a built-in card or give its fields directly. All
// three are turned into the same event text while parsing: fields each ended by a separator, with
// track 2 first and track 1 second.
TEST(TestCards, ASwipeTakesANameOrRawFields) {
    sim::Scenario s;
    std::string error;
    ASSERT_TRUE(sim::ScenarioParse(
        "swipe-card gold 5500=3012|B5500^OURO/ANA^3012|00|00|\n"
        "at 100 swipe gold\nat 200 swipe mag-credit\nat 300 swipe 1=2|B1|00|00|\n",
        &s, &error))
        << error;
    ASSERT_EQ(s.events.size(), 3u);
    EXPECT_EQ(s.events[0].text,
              "5500=3012" + FS + "B5500^OURO/ANA^3012" + FS + "00" + FS + "00" + FS);
    EXPECT_EQ(s.events[1].text,
              sim::TestTrack2("4761739001010010", "3012", "101") + FS +
                  sim::TestTrack1("4761739001010010", "SILVA/JOAO", "3012", "101") + FS + "00" +
                  FS + "00" + FS);
    EXPECT_EQ(s.events[2].text, "1=2" + FS + "B1" + FS + "00" + FS + "00" + FS);
}

// Swipe cards and chip cards share one set of names, so a chip card cannot take the name of a
// swipe card. An error in the statements of a chip card is reported with the card's name in front
// of the line number.
TEST(TestCards, BadNamesAndStatementsAreRefusedWithTheLine) {
    const struct {
        const char* text;
        const char* error;
    } kCases[] = {
        {"at 1 swipe nobody\n",
         "line 1: no swipe card named 'nobody' (fields are separated by '|')"},
        {"swipe-card x\n", "line 1: swipe-card needs a name and fields"},
        {"swipe-card x 1|2|00|00|\nswipe-card x 3|4|00|00|\n",
         "line 2: swipe card 'x' is already defined"},
        {"swipe-card x 1|2|00|00|\nchip-card x purse\n", "line 2: 'x' is already a swipe card"},
        {"chip-card y card 0 nonsense\n", "chip card y: line 1: unknown card statement 'nonsense'"},
    };
    for (const auto& c : kCases) {
        sim::Scenario s;
        std::string error;
        EXPECT_FALSE(sim::ScenarioParse(c.text, &s, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// A second chip-card line with the same name is accepted, unlike a second swipe-card line, so one
// card can be described over several lines.
TEST(TestCards, NamedChipCardsAreBuiltForTheScenario) {
    sim::Scenario s;
    std::string error;
    ASSERT_TRUE(sim::ScenarioParse(
        "sam class01\nchip-card rich purse\nchip-card rich purse balance 90000\n", &s, &error))
        << error;
    for (const char* name :
         {"rich", "emv-credit", "emv-two-apps", "purse", "chip-purse", "scripted"}) {
        std::string why;
        EXPECT_NE(sim::BuildChipCard(s, name, &why), nullptr) << name << ": " << why;
    }
    std::string why;
    // mag-credit is a known name, but only for swipes. The lookup must refuse it here and say so
    // in the message, not return a card of another sort.
    EXPECT_EQ(sim::BuildChipCard(s, "mag-credit", &why), nullptr);
    EXPECT_EQ(why, "no chip card named 'mag-credit'");
    // The scenario's own cards come first in the list.
    EXPECT_EQ(sim::ScenarioTestCards(s).front().name, "rich");
}

// Each command gets the current time and its effect is checked only after the pad has advanced
// past it. The times given must therefore keep rising: 0, 1, 2 for the commands and 1, 2, 3 for
// the advances.
TEST(LiveCommands, InsertPutsTheNamedCardInTheSlotAndRemoveTakesItOut) {
    sim::Scenario s;
    sim::PinPadDevice pad;
    EXPECT_TRUE(sim::LiveCommand(pad, s, 0, "insert 0 scripted").ok);
    pad.advance(1);
    ASSERT_NE(pad.card(0), nullptr);
    EXPECT_TRUE(sim::LiveCommand(pad, s, 1, "remove 0").ok);
    pad.advance(2);
    EXPECT_EQ(pad.card(0), nullptr);
    EXPECT_TRUE(sim::LiveCommand(pad, s, 2, "insert 0").ok) << "the card the slot last held";
    pad.advance(3);
    EXPECT_NE(pad.card(0), nullptr);
    // Slot 1 has held no card, so an insert without a name has nothing to put back. With a valid
    // name it is still refused, since named cards are for slot 0 only.
    const struct {
        const char* command;
        const char* reply;
    } kRefused[] = {
        {"insert 1", "error: slot 1 has no card; name one (see cards)"},
        {"insert 1 scripted", "error: named chip cards go into slot 0"},
        {"key Q", "error: unknown key 'Q'"},
        {"swipe", "error: swipe needs a card name or fields"},
        {"dance", "error: unknown command 'dance' (help lists them)"},
    };
    for (const auto& c : kRefused) {
        const sim::LiveResult r = sim::LiveCommand(pad, s, 4, c.command);
        EXPECT_FALSE(r.ok) << c.command;
        EXPECT_EQ(r.reply, c.reply) << c.command;
    }
    // Each line is padded to the 16 columns of the frame, OLA with 13 spaces and MUNDO with 11,
    // and no line feed follows the lower border.
    EXPECT_EQ(sim::LiveScreenFrame("OLA", "MUNDO"),
              "+----------------+\n|OLA             |\n|MUNDO           |\n+----------------+");
}

}  // namespace

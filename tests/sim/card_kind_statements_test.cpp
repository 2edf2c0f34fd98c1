// The statements of the card kinds refused with their messages, the purse card's identification
// file, and the ready scenario files of sim/scenarios/.
#include <gtest/gtest.h>

#include <filesystem>

#include "cards/chip_purse_card.h"
#include "cards/purse_card.h"
#include "cards/sam.h"
#include "core/pinpad_device.h"
#include "core/scenario.h"

namespace {

// Each row names the one card class its file must put into slot 0 and the module kind it must
// configure. The card is built straight from the loaded scenario, because applying the scenario
// leaves slot 0 empty.
TEST(ReadyScenarioFiles, LoadAndPutTheirCardsIntoTheSlots) {
    struct Case {
        const char* file;
        bool purse, chipPurse;
        sim::keys::SamKind module;
    } cases[] = {
        {"purse_balance.txt", true, false, sim::keys::SamKind::Class01},
        {"purse_two_applications.txt", true, false, sim::keys::SamKind::Interindustry},
        {"chip_purse.txt", false, true, sim::keys::SamKind::Class01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        sim::Scenario s;
        std::string error;
        ASSERT_TRUE(
            sim::ScenarioLoad(std::string(TK_SOURCE_DIR) + "/sim/scenarios/" + c.file, &s, &error))
            << error;
        sim::PinPadDevice pad;
        sim::ScenarioApply(s, pad, 0);
        EXPECT_FALSE(pad.cardPresent(0));  // it goes in when asked for
        // The kind is checked before build is called through it, so a file without a card for slot
        // 0 stops the test here instead of dereferencing null.
        ASSERT_TRUE(s.kinds[0]);
        const std::shared_ptr<sim::BasicCard> card = s.kinds[0]->build(s);
        // Both casts are checked in each row, the null one too. For chip_purse.txt the first must
        // give null and the second a card, so a card of the wrong class fails twice.
        EXPECT_EQ(dynamic_cast<sim::PurseCard*>(card.get()) != nullptr, c.purse);
        EXPECT_EQ(dynamic_cast<sim::ChipPurseCard*>(card.get()) != nullptr, c.chipPurse);
        // Of returns a pointer that the next line dereferences, so a scenario without a module has
        // to stop here.
        ASSERT_NE(sim::SamSpec::Of(s), nullptr);
        EXPECT_EQ(sim::SamSpec::Of(s)->kind, c.module);
    }
}

TEST(CardKindStatements, BadStatementsAreRefusedWithTheirLine) {
    struct Case {
        // The whole scenario text, with a newline after each statement. Many rows miss by a small
        // step: a key of two bytes instead of sixteen, an answer to reset with an odd number of
        // hex digits, or a balance of 16777216, which is 2 to the power 24.
        const char* text;
        // The beginning of the expected error, line number included. What follows it in the real
        // message is not compared.
        const char* message;
    } cases[] = {
        {"sam key 6F99 0 0123456789ABCDEFFEDCBA9876543210\n", "line 1: sam key needs"},
        {"sam key 6F62 8 0123456789ABCDEFFEDCBA9876543210\n", "line 1: sam key needs"},
        {"sam key 6F62 0 0123\n", "line 1: sam key needs"},
        {"sam key-flags 6F62 C3\n", "line 1: sam key-flags needs"},
        {"sam master 3 0123456789ABCDEFFEDCBA9876543210\n", "line 1: sam master needs"},
        {"sam info 0102\n", "line 1: sam info needs"},
        {"sam challenge 01020304\n", "line 1: sam challenge needs"},
        {"sam fault refuse 69\n", "line 1: sam fault refuse needs"},
        {"sam fault fci odd\n", "line 1: sam fault fci needs"},
        {"sam atr 3B6\n", "line 1: bad answer to reset"},
        {"sam class01\nsam bogus\n", "line 2: unknown sam statement"},
        {"card 1 on 01* 9000\nsam class01\n", "line 2: slot 1 already holds a scripted card"},
        {"sam class01\ncard 1 on 01* 9000\n",
         "line 2: slot 1 already holds a card of another kind"},
        {"purse pan 12AB\n", "line 1: purse pan needs"},
        {"purse balance 16777216\n", "line 1: bad purse statement"},
        {"purse purse-expiry 271331\n", "line 1: bad purse statement"},
        {"purse application 1010 01 8310 0 CREDITO\n", "line 1: purse application needs"},
        {"purse application-pin 8310\n", "line 1: application-pin needs"},
        {"purse log 0102\n", "line 1: bad purse statement"},
        {"purse directory-size 5\n", "line 1: bad purse statement"},
        {"purse\nchip-purse\n", "line 2: slot 0 already holds a card of another kind"},
        {"card 0 on 00A4* 9000\npurse\n", "line 2: slot 0 already holds a scripted card"},
        {"chip-purse number 0102\n", "line 1: bad chip-purse statement"},
        {"chip-purse emv A000 1 VISA\n", "line 1: bad chip-purse statement"},
        {"chip-purse fault none\n", "line 1: bad chip-purse statement"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new scenario for each row keeps a card placed by one row from causing a slot conflict
        // in the next.
        sim::Scenario s;
        std::string error;
        EXPECT_FALSE(sim::ScenarioParse(c.text, &s, &error));
        // rfind with start position 0 can match only at the very beginning, so this is a prefix
        // test. A message found further on in the error does not count.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
}

// Sets each field to a value that can be recognised in the file, then checks the track text at the
// front and the packed bytes at the end.
TEST(PurseCardStatements, DescribeTheIdentificationFile) {
    sim::Scenario s;
    std::string error;
    ASSERT_TRUE(
        sim::ScenarioParse("purse pan 4000123456789\npurse name COSTA/RUI\npurse expiry 2606\n"
                           "purse service 201\npurse date 250317\npurse pin-format F\n",
                           &s, &error))
        << error;
    // The statements are kept as a specification for slot 0, and the file can be built from it
    // without a card or a pad. The cast gives null if slot 0 holds another kind.
    const auto* spec = dynamic_cast<const sim::PurseCardSpec*>(s.kinds[0].get());
    ASSERT_NE(spec, nullptr);
    const std::vector<uint8_t> file = spec->identificationFile();
    // The size is asserted first because the checks below read up to index 86, the last byte.
    ASSERT_EQ(file.size(), 87u);
    // The 44 characters are "%B", the 13-digit number, "^", the 9-character name, "^", the expiry
    // 2606, the service code 201, ten zeros and "?". A longer number or name would shift the end
    // of the track and need another length here.
    const std::string track(file.begin(), file.begin() + 44);
    EXPECT_EQ(track, "%B4000123456789^COSTA/RUI^26062010000000000?");
    // The date's digits from the low nibble of byte 83; the PIN block format in byte 87.
    EXPECT_EQ(file[82], 0x02);
    // The date 250317 starts half a byte in, so its digits straddle the bytes: 02 50 31 70 holds
    // 2, 5 0, 3 1, 7, and the last low nibble is zero. Indexes count from 0, so byte 83 is
    // file[82].
    EXPECT_EQ(file[83], 0x50);
    EXPECT_EQ(file[84], 0x31);
    EXPECT_EQ(file[85], 0x70);
    EXPECT_EQ(file[86], 0x0F);
}

}  // namespace

// Processing restrictions: one row per case of terminal date, card objects and country, with
// the TVR and the code that come out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emv/restrictions.h"
#include "emv/terminal_data.h"
#include "support/emv_terminal.h"
#include "tornikel.h"

namespace {

using emvtest::CardObject;

// One terminal and card with the result of the checks. A null `date` leaves out the date
// comparisons, but not the checks on the form of the card's dates.
struct Case {
    const char* name;
    const char* date;  // terminal data: transaction date, or null
    std::vector<CardObject> card;
    int16_t code;
    const char* tvr;
};

// The findings are bits of TVR byte 2: 80 version, 40 expired, 20 not yet effective, 10 service
// not allowed, together F0. Both dates are inclusive. In the first byte of 9F07 bit 01 is needed
// throughout; once the issuer country is known, a domestic card also needs 20 or 08 and an
// international one 10. So 15 (10 + 04 + 01) fails for a domestic card, and 11 passes for an
// international one.
const std::vector<Case> kCases = {
    {"nothing to check", "20250615", {}, 0, "00 00 00 00 00"},
    {"same application version", "20250615", {{0x9F08, "00 84"}}, 0, "00 00 00 00 00"},
    {"different application version", "20250615", {{0x9F08, "00 8C"}}, 0, "00 80 00 00 00"},
    {"version of 3 bytes", "20250615", {{0x9F08, "00 00 84"}}, PP_ERR_CARD_DATA, "00 00 00 00 00"},
    {"expires on the transaction day", "20250615", {{0x5F24, "25 06 15"}}, 0, "00 00 00 00 00"},
    {"expired the day before", "20250616", {{0x5F24, "25 06 15"}}, 0, "00 40 00 00 00"},
    {"expiry without a date", nullptr, {{0x5F24, "20 01 01"}}, 0, "00 00 00 00 00"},
    {"expiry of 2 bytes", "20250615", {{0x5F24, "25 06"}}, PP_ERR_CARD_DATA, "00 00 00 00 00"},
    {"expiry month 13", "20250615", {{0x5F24, "25 13 01"}}, PP_ERR_CARD_DATA, "00 00 00 00 00"},
    {"expiry not BCD", nullptr, {{0x5F24, "2A 01 01"}}, PP_ERR_CARD_DATA, "00 00 00 00 00"},
    {"effective on the transaction day", "20250615", {{0x5F25, "25 06 15"}}, 0, "00 00 00 00 00"},
    {"effective the day after", "20250615", {{0x5F25, "25 06 16"}}, 0, "00 20 00 00 00"},
    {"effective date without a date", nullptr, {{0x5F25, "30 01 01"}}, 0, "00 00 00 00 00"},
    {"effective day 32", "20250615", {{0x5F25, "25 01 32"}}, PP_ERR_CARD_DATA, "00 00 00 00 00"},
    {"usage control valid at other terminals, no issuer country",
     "20250615",
     {{0x9F07, "01 00"}},
     0,
     "00 00 00 00 00"},
    {"usage control valid at ATMs only", "20250615", {{0x9F07, "FE 00"}}, 0, "00 10 00 00 00"},
    {"domestic card with domestic goods",
     "20250615",
     {{0x5F28, "00 76"}, {0x9F07, "21 00"}},
     0,
     "00 00 00 00 00"},
    {"domestic card with domestic services",
     "20250615",
     {{0x5F28, "00 76"}, {0x9F07, "09 00"}},
     0,
     "00 00 00 00 00"},
    {"domestic card with international use only",
     "20250615",
     {{0x5F28, "00 76"}, {0x9F07, "15 00"}},
     0,
     "00 10 00 00 00"},
    {"international card with international goods",
     "20250615",
     {{0x5F28, "08 40"}, {0x9F07, "11 00"}},
     0,
     "00 00 00 00 00"},
    {"international card with domestic use only",
     "20250615",
     {{0x5F28, "08 40"}, {0x9F07, "29 00"}},
     0,
     "00 10 00 00 00"},
    {"usage control of 1 byte", "20250615", {{0x9F07, "FF"}}, PP_ERR_CARD_DATA, "00 00 00 00 00"},
    {"every finding at once",
     "20250615",
     {{0x9F08, "00 02"},
      {0x5F24, "24 12 31"},
      {0x5F25, "26 01 01"},
      {0x5F28, "08 40"},
      {0x9F07, "28 00"}},
     0,
     "00 F0 00 00 00"},
    {"a bad object stops the later checks",
     "20250615",
     {{0x9F08, "00 02"}, {0x5F24, "24 12"}, {0x5F25, "26 01 01"}},
     PP_ERR_CARD_DATA,
     "00 80 00 00 00"},
};

TEST(ProcessingRestrictionsTest, TerminalAndCardDataGiveTheTvr) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        emvtest::SetUpTerminal(c.date, c.card);
        // The relation is set ahead of the checks because the usage control rows turn on it. It
        // must succeed here: wrong lengths of 5F28 have their own table below.
        ASSERT_EQ(EmvCountryRelationSet(), 0);
        EXPECT_EQ(EmvProcessingRestrictions(c.date), c.code);
        // The TVR is compared on errors too. Findings made before a malformed object stay, so the
        // last row keeps 80 for the version although the step ends with an error.
        EXPECT_EQ(emvtest::Tvr(), c.tvr);
    }
}

// The issuer country is compared with the terminal's 00 76. Without 5F28 the relation is unknown
// and that is no error, while a value of 1 or 3 bytes is a card data error.
TEST(ProcessingRestrictionsTest, TheCountryRelationComesFromTheIssuerCountryCode) {
    struct Relation {
        std::vector<CardObject> card;
        int16_t code;
        uint8_t relation;
    } rows[] = {
        {{}, 0, EMV_COUNTRY_UNKNOWN},
        {{{0x5F28, "00 76"}}, 0, EMV_COUNTRY_DOMESTIC},
        {{{0x5F28, "00 77"}}, 0, EMV_COUNTRY_INTERNATIONAL},
        {{{0x5F28, "76"}}, PP_ERR_CARD_DATA, EMV_COUNTRY_UNKNOWN},
        {{{0x5F28, "00 00 76"}}, PP_ERR_CARD_DATA, EMV_COUNTRY_UNKNOWN},
    };
    // The rows with a wrong length follow an international one, so UNKNOWN there also shows that
    // no relation was carried over.
    for (const Relation& r : rows) {
        emvtest::SetUpTerminal("20250615", r.card);
        EXPECT_EQ(EmvCountryRelationSet(), r.code);
        EXPECT_EQ(EmvCountryRelation(), r.relation);
    }
}

TEST(ProcessingRestrictionsTest, EachFindingIsTracedInTheOrderOfTheChecks) {
    // The capture begins before the set-up, so a message from any of the calls below would appear
    // in the text.
    emvtest::TraceCapture trace;
    emvtest::SetUpTerminal("20250615", {{0x9F08, "00 02"},
                                        {0x5F24, "24 12 31"},
                                        {0x5F25, "26 01 01"},
                                        {0x5F28, "08 40"},
                                        {0x9F07, "28 00"}});
    ASSERT_EQ(EmvCountryRelationSet(), 0);
    ASSERT_EQ(EmvProcessingRestrictions("20250615"), 0);
    // Comparing the whole text fixes the order and rules out extra messages. The country relation
    // leaves no trace of its own.
    EXPECT_EQ(trace.Text(),
              "\n\n*** ICC and terminal have different application versions"
              "\n\n*** Expired application"
              "\n\n*** Application not effective"
              "\n\n*** Requested service not allowed for card product");
}

}  // namespace

/*
 * Checks the two magnetic track parsers and the sentinel stripper against text tracks. The parsers
 * return false for text they cannot split, and the outputs they were given are then empty strings.
 * ParseTrack2 refuses an account number that does not fit its buffer, while ParseTrack1 cuts long
 * fields and goes on at the next separator. Guarded buffers show whether a parser wrote past a
 * short output. StripSentinels works in place on its text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "util/convert.h"
#include "util/track.h"
#include "card/canary_buffer.h"

// After '=' come four expiry digits, 1012, and then the three service code digits, 101; the digits
// behind them are ignored.
TEST(ParseTrack2, GivesThePanAndTheServiceCode) {
    char pan[20];
    char service[4];
    EXPECT_TRUE(ParseTrack2("4761739001010010=10121011234567", pan, sizeof pan, service));
    EXPECT_STREQ(pan, "4761739001010010");
    EXPECT_STREQ(service, "101");
}

TEST(ParseTrack2, AcceptsEitherOutputOmitted) {
    char pan[20];
    char service[4];
    EXPECT_TRUE(ParseTrack2("5413330089010434=2512201", pan, sizeof pan, nullptr));
    EXPECT_STREQ(pan, "5413330089010434");
    EXPECT_TRUE(ParseTrack2("5413330089010434=2512201", nullptr, 0, service));
    EXPECT_STREQ(service, "201");
    EXPECT_TRUE(ParseTrack2("5413330089010434=2512201", nullptr, 0, nullptr));
}

TEST(ParseTrack2, RefusesBrokenTracksAndLeavesEmptyOutputs) {
    const char* tracks[] = {
        "4761739001010010=10",       // ends two digits after '='
        "4761739001010010",          // no separator
        "47617390010A0010=1012101",  // a non-digit in the PAN
        "4761739001010010=10X2101",  // a non-digit in the expiry
        "4761739001010010=101210",   // the service code is cut short
        "4761739001010010=1012 01", "",
    };
    for (const char* track : tracks) {
        // The buffers start with other text, so an empty result proves that the parser cleared
        // them on failure.
        char pan[20] = "stale";
        char service[4] = "xyz";
        EXPECT_FALSE(ParseTrack2(track, pan, sizeof pan, service)) << track;
        EXPECT_STREQ(pan, "") << track;
        EXPECT_STREQ(service, "") << track;
    }
    EXPECT_FALSE(ParseTrack2(nullptr, nullptr, 0, nullptr));
}

TEST(ParseTrack2, RefusesAPanLongerThanItsBufferWithoutWritingPastIt) {
    CanaryBuffer<8> pan;
    char service[4];
    // Eight digits and the terminator need nine bytes, so a size of 8 is refused instead of cut;
    // seven digits just fit.
    EXPECT_FALSE(ParseTrack2("12345678=2512101", pan.text(), 8, service));
    EXPECT_TRUE(pan.guardsIntact());
    EXPECT_STREQ(pan.text(), "");
    CanaryBuffer<8> fits;
    EXPECT_TRUE(ParseTrack2("1234567=2512101", fits.text(), 8, service));
    EXPECT_STREQ(fits.text(), "1234567");
    EXPECT_TRUE(fits.guardsIntact());
    char none[1];
    EXPECT_FALSE(ParseTrack2("1=2512101", none, 0, service));  // no room for the terminator
}

TEST(ParseTrack1, GivesPanNameExpiryAndServiceCode) {
    char pan[20];
    char name[31];
    char expiry[5];
    char service[4];
    // The leading B is dropped from the account number. The seven digits after the second '^'
    // split into four for the expiry and three for the service code.
    EXPECT_TRUE(ParseTrack1("B4761739001010010^HOLDER/CARD^10121011234", pan, sizeof pan, name,
                            sizeof name, expiry, service));
    EXPECT_STREQ(pan, "4761739001010010");
    EXPECT_STREQ(name, "HOLDER/CARD");
    EXPECT_STREQ(expiry, "1012");
    EXPECT_STREQ(service, "101");
}

// A first character above '9' counts as a format code and is dropped once: B and Z go, '%' stays,
// and BABC keeps ABC. The two separators may be mixed within one track.
TEST(ParseTrack1, TakesEitherSeparatorAndAnyFieldCharacters) {
    char pan[20];
    char name[31];
    char expiry[5];
    char service[4];
    struct Case {
        const char* track;
        const char* pan;
        const char* name;
    } cases[] = {
        {"4761 7390>DOE/J>2512201", "4761 7390", "DOE/J"},  // no format code, '>' separators
        {"%B123^^2512201", "%B123", ""},                    // '%' is not above '9'
        {"Z^NAME^2512201", "", "NAME"},
        {"BABC^X>2512201", "ABC", "X"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(ParseTrack1(c.track, pan, sizeof pan, name, sizeof name, expiry, service))
            << c.track;
        EXPECT_STREQ(pan, c.pan);
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(expiry, "2512");
        EXPECT_STREQ(service, "201");
    }
}

TEST(ParseTrack1, CutsLongFieldsToTheirBuffersAndSkipsTheRest) {
    CanaryBuffer<6> pan;
    CanaryBuffer<4> name;
    char expiry[5];
    char service[4];
    // A size counts the terminator, so 6 keeps five characters, 47617, and 4 keeps HOL. The
    // characters cut off must still be skipped up to the separator, or the next field would start
    // in the wrong place.
    EXPECT_TRUE(ParseTrack1("B4761739001010010^HOLDER/CARD^10121011234", pan.text(), 6, name.text(),
                            4, expiry, service));
    EXPECT_STREQ(pan.text(), "47617");
    EXPECT_STREQ(name.text(), "HOL");
    EXPECT_STREQ(expiry, "1012");
    EXPECT_STREQ(service, "101");
    EXPECT_TRUE(pan.guardsIntact());
    EXPECT_TRUE(name.guardsIntact());
}

TEST(ParseTrack1, AcceptsEveryOutputOmitted) {
    char service[4];
    EXPECT_TRUE(ParseTrack1("B1^N^2512201", nullptr, 0, nullptr, 0, nullptr, service));
    EXPECT_STREQ(service, "201");
    char name[8];
    EXPECT_TRUE(ParseTrack1("B1^N^2512201", nullptr, 20, name, 0, nullptr, nullptr));
    EXPECT_TRUE(ParseTrack1("B1^N^2512201", nullptr, 0, nullptr, 0, nullptr, nullptr));
}

TEST(ParseTrack1, RefusesMissingSeparatorsOrDigitsAndLeavesEmptyOutputs) {
    const char* tracks[] = {
        "B4761739001010010",                     // the text ends before a separator
        "B4761739001010010^HOLDER/CARD",         // no second separator
        "B4761739001010010^HOLDER/CARD^101210",  // six digits only
        "B4761739001010010^HOLDER/CARD^1012A01",
        "",
    };
    // Some of these tracks fail only after a complete account number and name, yet those outputs
    // must come back empty as well.
    for (const char* track : tracks) {
        char pan[20] = "stale";
        char name[31] = "stale";
        char expiry[5] = "xxxx";
        char service[4] = "xxx";
        EXPECT_FALSE(ParseTrack1(track, pan, sizeof pan, name, sizeof name, expiry, service))
            << track;
        EXPECT_STREQ(pan, "");
        EXPECT_STREQ(name, "");
        EXPECT_STREQ(expiry, "");
        EXPECT_STREQ(service, "");
    }
}

// One leading sentinel is dropped, so %%1 keeps %1, and the text ends at '?'. The limit counts
// what is left after the leading sentinel: '%' and 150 sevens give 99 sevens.
TEST(StripSentinels, DropsTheStartAndEndSentinelsAndKeeps99Characters) {
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"%B1234^NAME^2512201?", "B1234^NAME^2512201"},
        {";1234=2512?5", ";1234=2512"},
        {"1234", "1234"},
        {"%", ""},
        {"?", ""},
        {"", ""},
        {"%%1", "%1"},
        {std::string(150, '7'), std::string(99, '7')},
        {"%" + std::string(150, '7'), std::string(99, '7')},
        {std::string(99, '8') + "?", std::string(99, '8')},
    };
    for (const Case& c : cases) {
        std::string buffer = c.text;
        StripSentinels(buffer.data());
        // The string object keeps its old size, so the comparison goes by the terminator in the
        // buffer.
        EXPECT_STREQ(buffer.c_str(), c.expected.c_str());
    }
}

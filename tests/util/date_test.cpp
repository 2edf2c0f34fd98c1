#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <random>

#include "util/convert.h"
#include "util/date.h"

namespace {

const uint32_t kInvalid = 0xFFFFFFFFu;

uint32_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<uint32_t>(timegm(&t));
}

}  // namespace

TEST(DateToSeconds, GivesTheReferenceValues) {
    struct Case {
        const char* text;
        const char* pattern;
        bool end;
        uint32_t expected;
    } cases[] = {
        {"700101", "YYMMDD", false, 0},
        {"000101", "YYMMDD", false, 946684800u},
        {"490101", "YYMMDD", false, 2493072000u},  // 49 is 2049
        {"990101", "YYMMDD", false, 915148800u},   // 99 is 1999
        {"500101", "YYMMDD", false, 0},            // 50 to 69 lie outside the window
        {"690101", "YYMMDD", false, 0},
        {"0402", "YYMM", true, 1077926400u},  // 28 February, although 2004 has a 29th
        {"0402", "YYMM", false, 1075593600u},
        {"20040229", "YYYYMMDD", false, 1078012800u},
        {"20030231", "YYYYMMDD", false, 1046649600u},  // lands on 3 March 2003
        {"20031301", "YYYYMMDD", false, kInvalid},
        {"200402", "YYYYMM", true, 1077926400u},
        {"1204", "MMYY", true, 1104451200u},  // 31 December 2004
        {"0401", "YYMM", true, Utc(2004, 1, 31)},
        {"0404", "YYMM", true, Utc(2004, 4, 30)},
        {"040315", "YYMMDD", true, Utc(2004, 3, 15)},  // a given day is kept with end
        {"20040229235959", "YYYYMMDDhhmmss", false, Utc(2004, 2, 29, 23, 59, 59)},
        {"21060206", "YYYYMMDD", false, 4294944000u},  // the last day that fits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateToSeconds(c.text, c.pattern, c.end), c.expected)
            << c.text << " " << c.pattern << " end " << c.end;
    }
}

TEST(DateToSeconds, RefusesNonDigitsAndFieldsOutOfRange) {
    struct Case {
        const char* text;
        const char* pattern;
        uint32_t expected;
    } cases[] = {
        {"04A2", "YYMM", kInvalid},
        {"040", "YYMM", kInvalid},  // the text ends inside the pattern
        {"", "YYMM", kInvalid},
        {"0400", "YYMM", kInvalid},
        {"040100", "YYMMDD", kInvalid},
        {"040132", "YYMMDD", kInvalid},
        {"040131", "YYMMDD", Utc(2004, 1, 31)},
        {"2004010124", "YYYYMMDDhh", kInvalid},
        {"2004010123", "YYYYMMDDhh", Utc(2004, 1, 1, 23)},
        {"200401010060", "YYYYMMDDhhmm", kInvalid},
        {"20040101000060", "YYYYMMDDhhmmss", kInvalid},
        {"5013", "YYMM", kInvalid},  // ranges are checked before the year window
        {"04-02", "YY-MM", kInvalid},
        {"04902", "YY-MM", Utc(2004, 2, 1)},        // another pattern character needs a digit only
        {"040215XYZ", "YYMMDD", Utc(2004, 2, 15)},  // the text may be longer
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateToSeconds(c.text, c.pattern, false), c.expected)
            << c.text << " " << c.pattern;
    }
    EXPECT_EQ(DateToSeconds(nullptr, "YYMM", false), kInvalid);
    EXPECT_EQ(DateToSeconds("0402", nullptr, false), kInvalid);
}

TEST(DateToSeconds, GivesZeroForYearsOutsideTheWindowOrOddYearDigitCounts) {
    struct Case {
        const char* text;
        const char* pattern;
    } cases[] = {
        {"19691231", "YYYYMMDD"}, {"00010101", "YYYYMMDD"}, {"2040101", "YYYMMDD"},
        {"40101", "YMMDD"},       {"0101", "MMDD"},         {"2004040101", "YYYYYYMMDD"},
    };
    for (const Case& c : cases) EXPECT_EQ(DateToSeconds(c.text, c.pattern, false), 0u) << c.text;
}

TEST(DateToSeconds, CountsEveryYearDivisibleByFourAsALeapYear) {
    // 2100 is not a leap year in the Gregorian calendar; this arithmetic gives it a 29 February.
    EXPECT_EQ(DateToSeconds("21000301", "YYYYMMDD", false), Utc(2100, 3, 1) + 86400u);
    EXPECT_EQ(DateToSeconds("21000229", "YYYYMMDD", false), Utc(2100, 3, 1));
}

TEST(DateToSeconds, DatesBeyondThe32BitRangeCountAsTheLatestMoment) {
    EXPECT_EQ(DateToSeconds("21060207", "YYYYMMDD", false), kInvalid);
    EXPECT_EQ(DateToSeconds("99991231", "YYYYMMDD", false), kInvalid);
}

TEST(DateToSeconds, AgreesWithTheCalendarForRandomDatesFrom1970To2049) {
    std::mt19937 random(20040229);
    for (int i = 0; i < 20000; ++i) {
        const int year = 1970 + static_cast<int>(random() % 80);
        const int month = 1 + static_cast<int>(random() % 12);
        const int leap = (year % 4 == 0) ? 1 : 0;
        const int lengths[12] = {31, 28 + leap, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const int day = 1 + static_cast<int>(random() % lengths[month - 1]);
        const int hour = static_cast<int>(random() % 24);
        const int minute = static_cast<int>(random() % 60);
        const int second = static_cast<int>(random() % 60);
        char text[32];
        std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", year, month, day, hour, minute,
                      second);
        ASSERT_EQ(DateToSeconds(text, "YYYYMMDDhhmmss", false),
                  Utc(year, month, day, hour, minute, second))
            << text;
        ASSERT_EQ(DateToSeconds(text + 2, "YYMMDD", i % 2 == 0), Utc(year, month, day)) << text;
    }
}

TEST(DateIsBefore, TellsExpiryWithAndWithoutGraceDays) {
    struct Case {
        const char* a;
        const char* patternA;
        const char* b;
        const char* patternB;
        uint16_t grace;
        bool expected;
    } cases[] = {
        {"20040301", "YYYYMMDD", "0402", "YYMM", 0, true},   // expired
        {"20040301", "YYYYMMDD", "0402", "YYMM", 1, true},   // 29 February still before
        {"20040301", "YYYYMMDD", "0402", "YYMM", 2, false},  // 1 March is not before itself
        {"20040228", "YYYYMMDD", "0402", "YYMM", 0, false},  // the end is the last day's start
        {"20040229", "YYYYMMDD", "0402", "YYMM", 0, true},
        {"20040301", "YYYYMMDD", "040301", "YYMMDD", 0, false},
        {"20040301", "YYYYMMDD", "04XX", "YYMM", 0, false},  // an invalid B is the latest
        {"2004XX01", "YYYYMMDD", "0402", "YYMM", 0, true},   // an invalid A is the latest
        {"20040301", "YYYYMMDD", "5512", "YYMM", 0, true},   // B outside the window: earliest
        {"20040301", "YYYYMMDD", "20040401", "YYYYMMDD", 0, false},
        // Unsigned 32-bit arithmetic: grace days wrap an invalid B to an early moment.
        {"20040301", "YYYYMMDD", "04XX", "YYMM", 1, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateIsBefore(c.a, c.patternA, c.b, c.patternB, c.grace), c.expected)
            << c.a << " vs " << c.b << " grace " << c.grace;
    }
}

TEST(PackDateTime, PacksDayMonthYearHourAndMinute) {
    EXPECT_EQ(PackDateTime("200403011530"),
              (1u << 23) + (3u << 19) + (4u << 12) + (15u << 7) + 30u);
    EXPECT_EQ(PackDateTime("199912312359"),
              (31u << 23) + (12u << 19) + (99u << 12) + (23u << 7) + 59u);
    // The century is not used.
    EXPECT_EQ(PackDateTime("210403011530"), PackDateTime("200403011530"));
    // A short text reads as if zero bytes followed it: each missing character adds nothing.
    EXPECT_EQ(PackDateTime("2004030"), (0u << 23) + (3u << 19) + (4u << 12));
    EXPECT_EQ(PackDateTime(""), 0u);
}

/*
 * Checks how FormatAmount turns an amount in the smallest currency unit into text, with the
 * separators, decimals and symbol taken from an operator record. The first test runs a table over
 * the five records below; the others pass small sizes and use CanaryBuffer to see what was
 * written.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "util/convert.h"
#include "util/amount.h"
#include "card/canary_buffer.h"

namespace {

// Operator records: 3 characters, currency code, decimals, decimal separator, symbol,
// thousands separator, symbol position.
const char kBefore[] =
    "O00986"
    "2"
    ","
    "abcd"
    "."
    "1"
    "0";
const char kAfter[] =
    "O00986"
    "2"
    ","
    "abcd"
    "."
    "2"
    "0";
// Symbol position 0 leaves the symbol out even when the caller asks for it.
const char kNone[] =
    "O00986"
    "2"
    ","
    "abcd"
    "."
    "0"
    "0";
// The blank in the four-character symbol is kept and a separating space follows, hence two spaces
// in "JPY  0".
const char kNoDecimals[] =
    "O00392"
    "0"
    ","
    "JPY "
    " "
    "1"
    "0";
const char kThree[] =
    "O00048"
    "3"
    "."
    "BD  "
    ","
    "2"
    "0";

}  // namespace

TEST(FormatAmount, FormatsWithTheOperatorRecord) {
    struct Case {
        const char* record;
        bool symbol;
        uint32_t amount;
        const char* expected;
    } cases[] = {
        {kBefore, true, 123456, "abcd 1.234,56"},
        {kBefore, true, 5, "abcd 0,05"},
        {kAfter, true, 123456, "1.234,56 abcd"},
        {kBefore, false, 123456, "1.234,56"},
        {kNone, true, 123456, "1.234,56"},
        {kBefore, true, 0, "abcd 0,00"},
        {kBefore, true, 100, "abcd 1,00"},
        {kBefore, true, 99999, "abcd 999,99"},
        {kBefore, true, 100000, "abcd 1.000,00"},
        {kBefore, true, 4294967295u, "abcd 42.949.672,95"},
        {kNoDecimals, true, 1234567, "JPY  1 234 567"},
        {kNoDecimals, true, 0, "JPY  0"},
        {kThree, true, 1234567, "1,234.567 BD  "},
        {kThree, false, 7, "0.007"},
    };
    for (const Case& c : cases) {
        char out[40];
        FormatAmount(c.record, c.symbol, c.amount, sizeof out, out);
        EXPECT_STREQ(out, c.expected) << c.amount;
    }
}

// The full text "abcd 1.234,56" has 13 characters; a size of 9 keeps eight of them and the zero
// byte. A size of 1 leaves just the zero byte.
TEST(FormatAmount, KeepsTheFirstSizeMinusOneCharacters) {
    CanaryBuffer<9> out;
    FormatAmount(kBefore, true, 123456, 9, out.text());
    EXPECT_STREQ(out.text(), "abcd 1.2");
    EXPECT_TRUE(out.guardsIntact());
    CanaryBuffer<1> one;
    FormatAmount(kBefore, true, 123456, 1, one.text());
    EXPECT_STREQ(one.text(), "");
    EXPECT_TRUE(one.guardsIntact());
}

TEST(FormatAmount, WritesNothingForASizeOfZeroOrLess) {
    CanaryBuffer<4> out;
    FormatAmount(kBefore, true, 123456, 0, out.text());
    FormatAmount(kBefore, true, 123456, -5, out.text());
    EXPECT_EQ(out.untouched(), 4);
}

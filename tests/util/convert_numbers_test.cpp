/*
 * Checks the conversions between numbers, decimal and hexadecimal text, BCD and nibbles, mostly
 * through tables of input and expected output. Functions that write to a buffer get a
 * CanaryBuffer, whose untouched bytes and guards show that exactly the requested count was
 * written. Functions that can refuse their input are given a marker value first, which must
 * survive the refusal.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "util/convert.h"
#include "card/canary_buffer.h"
#include "support/hex.h"

namespace {

// Upper-case hexadecimal text of bytes, written independently of BytesToHex.
std::string Hex(const uint8_t* data, int n) {
    return support::HexText(data, static_cast<size_t>(n));
}

}  // namespace

// Each character multiplies the value by 10 and a digit is then added: "1A3" goes 1, 10, 103. A
// count of -1 stops at the terminating zero instead.
TEST(DecToNum, ReadsDecimalTextByItsCountOrToItsEnd) {
    struct Case {
        const char* text;
        int16_t n;
        uint32_t expected;
    } cases[] = {
        {"1A3", 3, 103},       // a non-digit multiplies by 10 and adds nothing
        {"12345", 3, 123},     // exactly n characters
        {"12345", -1, 12345},  // up to the terminating zero
        {"12345", 0, 0},       // n = 0
        {"", -1, 0},           //
        {" 7", 2, 7},          // a leading space adds nothing
        {"4294967295", -1, 4294967295u},
        {"4294967296", -1, 0},  // modulo 2^32
        {"076", -1, 76},
    };
    for (const Case& c : cases) EXPECT_EQ(DecToNum(c.text, c.n), c.expected) << c.text;
    // A null text gives 0 even with a positive count.
    EXPECT_EQ(DecToNum(nullptr, 5), 0u);
}

// The zero byte acts like any other non-digit: the value goes 1, 10, 102, 1023.
TEST(DecToNum, TheZeroByteCountsAsACharacterWhenACountIsGiven) {
    const char text[4] = {'1', '\0', '2', '3'};
    EXPECT_EQ(DecToNum(text, 4), 1023u);
}

TEST(DecToNumChecked, SkipsLeadingSpacesAndRefusesOtherNonDigits) {
    struct Case {
        const char* text;
        int16_t n;
        bool ok;
        uint32_t expected;
    } cases[] = {
        {"  42", 4, true, 42},
        {"0 5", 3, true, 5},  // the value read so far is still 0
        {"4 2", 3, false, 0},
        {"1A3", 3, false, 0},
        {"12", 3, false, 0},  // the terminating zero
                              // inside the count
        {"12", -1, true, 12},
        {"  ", -1, true, 0},
        {"", 0, true, 0},
        {"-1", -1, false, 0},
    };
    for (const Case& c : cases) {
        // The marker shows that a refused text leaves the caller's variable as it was.
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(DecToNumChecked(c.text, c.n, &value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.expected : 0xDEADBEEF) << c.text;
    }
    // The output pointer may be null when just the check is wanted.
    EXPECT_TRUE(DecToNumChecked("99", 2, nullptr));
}

// The number is cut or filled with zeros on the left to exactly n places. Digit values above 9
// continue with upper-case letters, so 35 in base 36 is Z.
TEST(NumToDigits, WritesRightAlignedDigitsWithoutTerminatingZero) {
    struct Case {
        uint32_t value;
        uint16_t base;
        int16_t n;
        const char* expected;
    } cases[] = {
        {42, 10, 5, "00042"},    {123456, 10, 3, "456"},  // higher digits dropped
        {0xBEEF, 16, 4, "BEEF"}, {0xBEEF, 16, 6, "00BEEF"}, {5, 2, 4, "0101"},
        {35, 36, 2, "0Z"},       {0, 10, 1, "0"},           {4294967295u, 10, 10, "4294967295"},
    };
    for (const Case& c : cases) {
        CanaryBuffer<16> out;
        NumToDigits(c.value, c.base, c.n, out.text());
        EXPECT_EQ(out.bytes(c.n), c.expected);
        EXPECT_EQ(out.untouched(), 16 - c.n);
        EXPECT_TRUE(out.guardsIntact());
    }
}

// A base of 0 or 1 has no usable digits, and a count of 0 or less leaves no place to write; the
// buffer must stay as it was in all four calls.
TEST(NumToDigits, WritesNothingForABaseBelowTwoOrACountBelowOne) {
    CanaryBuffer<8> out;
    NumToDigits(7, 0, 4, out.text());
    NumToDigits(7, 1, 4, out.text());
    NumToDigits(7, 10, 0, out.text());
    NumToDigits(7, 10, -3, out.text());
    EXPECT_EQ(out.untouched(), 8);
}

// A count beyond the text is refused because the terminating zero is no digit, and -1 is refused
// too instead of meaning "to the end". Five digits are accepted but only the low 16 bits remain:
// "12345" gives 0x2345.
TEST(HexToWord, AcceptsUpperCaseHexadecimalDigitsOnly) {
    struct Case {
        const char* text;
        int16_t n;
        bool ok;
        uint16_t expected;
    } cases[] = {
        {"BEEF", 4, true, 0xBEEF}, {"0A", 2, true, 0x0A},      {"1F2", 2, true, 0x1F},
        {"beef", 4, false, 0},     {"12G4", 4, false, 0},      {"12", 4, false, 0},
        {"", 0, true, 0},          {"12345", 5, true, 0x2345}, {"12", -1, false, 0},
    };
    for (const Case& c : cases) {
        uint16_t value = 0x5A5A;
        EXPECT_EQ(HexToWord(c.text, c.n, &value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.expected : 0x5A5A) << c.text;
    }
}

// The count is in bytes, so up to two characters are read for each. In "1G2H" the G and H become
// zero nibbles, which gives 10 20.
TEST(HexToBytes, ConvertsPairsHighNibbleFirstWithoutCheckingCharacters) {
    struct Case {
        const char* text;
        int16_t n;
        const char* expected;
    } cases[] = {
        {"0123456789ABCDEF", 8, "0123456789ABCDEF"},
        {"abcdef", 3, "ABCDEF"},  // lower case counts as upper case
        {"1G2H", 2, "1020"},      // other characters give 0
        {"ABC", 2, "ABC0"},       // odd count: the terminating zero gives 0
        {"A", 3, "A00000"},       // nothing is read after the terminating zero
        {"", 2, "0000"},
    };
    for (const Case& c : cases) {
        CanaryBuffer<16> out;
        HexToBytes(out.data, c.text, c.n);
        EXPECT_EQ(Hex(out.data, c.n), c.expected) << c.text;
        EXPECT_EQ(out.untouched(), 16 - c.n);
        EXPECT_TRUE(out.guardsIntact());
    }
}

TEST(BytesToHex, WritesUpperCaseDigitsWithoutTerminatingZero) {
    const uint8_t data[] = {0x00, 0x9F, 0xA5, 0xFF};
    CanaryBuffer<12> out;
    BytesToHex(out.text(), data, 4);
    EXPECT_EQ(out.bytes(8), "009FA5FF");
    EXPECT_EQ(out.untouched(), 4);
    // Counts of 0 and below write nothing, so the four bytes after the first text are still
    // untouched.
    BytesToHex(out.text() + 8, data, 0);
    BytesToHex(out.text() + 8, data, -2);
    EXPECT_EQ(out.untouched(), 4);
}

// Digits are right-aligned: the ten digits of 4294967295 fill five of the six bytes and the first
// byte is 00.
TEST(NumToBcd, PacksTwoDigitsPerByteForOneToSixBytes) {
    struct Case {
        uint32_t value;
        int16_t n;
        const char* expected;
    } cases[] = {
        {76, 2, "0076"},
        {123456, 2, "3456"},  // digits that do not fit are dropped
        {4294967295u, 6, "004294967295"},
        {9, 1, "09"},
    };
    for (const Case& c : cases) {
        CanaryBuffer<8> out;
        NumToBcd(out.data, c.value, c.n);
        EXPECT_EQ(Hex(out.data, c.n), c.expected);
        EXPECT_EQ(out.untouched(), 8 - c.n);
        EXPECT_TRUE(out.guardsIntact());
    }
    // Counts outside 1 to 6 are ignored altogether and not cut down to the nearest allowed one.
    CanaryBuffer<8> out;
    NumToBcd(out.data, 1, 0);
    NumToBcd(out.data, 1, 7);
    NumToBcd(out.data, 1, -1);
    EXPECT_EQ(out.untouched(), 8);
}

TEST(BcdToNum, ReadsNibblesWithoutCheckingThem) {
    const uint8_t digits[] = {0x12, 0x34, 0x56};
    EXPECT_EQ(BcdToNum(digits, 3), 123456u);
    EXPECT_EQ(BcdToNum(digits, 0), 0u);
    const uint8_t odd[] = {0x1A, 0xFF};
    // Each byte counts as high nibble times 10 plus low nibble, even above 9, and the bytes are
    // joined with a factor of 100: 20 x 100 + 165 = 2165.
    EXPECT_EQ(BcdToNum(odd, 2), 20u * 100u + 165u);  // 1x10+10, 15x10+15
    EXPECT_EQ(BcdByteToNum(0x99), 99);
    EXPECT_EQ(BcdByteToNum(0xFF), 165);
}

// The byte count fixes the output size and the digit count limits how much text is used, with -1
// for up to its end. "12345" with 4 bytes and 3 digits gives 123 and five pad nibbles, while a
// text that is too long is cut.
TEST(DigitsToBcd, FillsExactlyTheBytesWithTextNibblesThenPad) {
    struct Case {
        const char* text;
        int16_t bytes;
        int16_t digits;
        uint8_t pad;
        const char* expected;
    } cases[] = {
        {"123", 2, 4, 0x0, "1230"},  // the fourth character is the terminating zero
        {"123", 2, -1, 0xF, "123F"},
        {"4612345678", 3, -1, 0xF, "461234"},
        {"12345", 4, 3, 0xF, "123FFFFF"},
        {"=?", 1, 2, 0x0, "DF"},  // the low four bits, whatever the characters
        {"98", 2, 0, 0xF, "FFFF"},
        {"", 1, -1, 0xF, "FF"},
        {"12", 1, -1, 0x3F, "12"},
        {"", 1, -1, 0x3F, "FF"},  // only the pad's low four bits count
    };
    for (const Case& c : cases) {
        CanaryBuffer<8> out;
        DigitsToBcd(out.data, c.text, c.bytes, c.digits, c.pad);
        EXPECT_EQ(Hex(out.data, c.bytes), c.expected) << c.text;
        EXPECT_EQ(out.untouched(), 8 - c.bytes);
        EXPECT_TRUE(out.guardsIntact());
    }
}

// Each nibble becomes the character 0x30 plus its value, so D gives "=" and F gives "?". With
// NIB_SPACE_FOR_HIGH nibbles above 9 become spaces and the result is false; a skipped F does not
// change that here, because the D remains.
TEST(NibblesToText, WritesNibblesAsCharactersWithTheFlagsApplied) {
    const uint8_t track[] = {0x41, 0x11, 0xD0, 0x51, 0x2F};
    struct Case {
        int16_t count;
        uint16_t flags;
        bool ok;
        const char* expected;
    } cases[] = {
        {10, 0, true, "4111=0512?"},
        {10, NIB_SKIP_F, true, "4111=0512"},
        {10, NIB_SPACE_FOR_HIGH, false, "4111 0512 "},
        {10, NIB_SPACE_FOR_HIGH | NIB_SKIP_F, false, "4111 0512"},
        {6, NIB_START_LOW, true, "111=05"},
        {4, 0, true, "4111"},
        {0, 0, true, ""},
    };
    for (const Case& c : cases) {
        CanaryBuffer<16> out;
        EXPECT_EQ(NibblesToText(out.text(), track, c.count, c.flags), c.ok);
        EXPECT_STREQ(out.text(), c.expected);
        EXPECT_EQ(out.untouched(), 16 - static_cast<int>(std::strlen(c.expected)) - 1);
    }
}

// Starting at the low nibble, the four nibbles are F, 1, 2 and 3. The fifth byte stays untouched
// because no zero byte is written.
TEST(NibblesToText, LeavesOutTheTerminatingZeroWithFlag4) {
    const uint8_t date[] = {0x0F, 0x12, 0x31};
    CanaryBuffer<8> out;
    EXPECT_TRUE(NibblesToText(out.text(), date, 4, NIB_START_LOW | NIB_NO_NUL));
    EXPECT_EQ(out.bytes(4), "?123");
    EXPECT_EQ(out.untouched(), 4);
}

TEST(IsPrintable, AcceptsBytesFrom20To7F) {
    const uint8_t label[] = {'V', 'I', 'S', 'A', ' ', 0x7F};
    EXPECT_TRUE(IsPrintable(label, 6));
    const uint8_t low[] = {'A', 0x1F};
    EXPECT_FALSE(IsPrintable(low, 2));
    // The same bytes pass with a count of 1, as the 0x1F then lies outside the check.
    EXPECT_TRUE(IsPrintable(low, 1));
    const uint8_t high[] = {'A', 0x80};
    EXPECT_FALSE(IsPrintable(high, 2));
    const uint8_t text[] = {'O', 'K', 0, 0x01};
    EXPECT_TRUE(IsPrintable(text, -1));  // up to the terminating zero
    EXPECT_FALSE(IsPrintable(text, 4));  // the zero byte itself is not printable
    EXPECT_TRUE(IsPrintable(text, 0));
}

// The bytes are compared position by position: 0x80 and 0x7F are both non-zero but share no bit. b
// and d meet only in their third byte (0x10), so a length of 2 misses it, and a length of 0 finds
// nothing.
TEST(AnyCommonBit, TellsWhetherTwoByteStringsShareABit) {
    const uint8_t a[] = {0x80, 0x01, 0x00};
    const uint8_t b[] = {0x7F, 0x02, 0x10};
    const uint8_t c[] = {0x00, 0x00, 0x01};
    EXPECT_FALSE(AnyCommonBit(a, b, 3));
    EXPECT_TRUE(AnyCommonBit(a, a, 3));
    EXPECT_FALSE(AnyCommonBit(b, c, 3));
    const uint8_t d[] = {0x00, 0x00, 0x10};
    EXPECT_TRUE(AnyCommonBit(b, d, 3));
    EXPECT_FALSE(AnyCommonBit(b, d, 2));
    EXPECT_FALSE(AnyCommonBit(a, a, 0));
}

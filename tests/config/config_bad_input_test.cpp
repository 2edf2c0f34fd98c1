// A damaged PPTUKO.INI: garbage, malformed lines, values far longer than their keys allow and
// hexadecimal values with an odd number of digits. Every read ends with a defined setting and
// nothing is written past the settings' buffers (the sanitizer build checks the tables).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "util/convert.h"
#include "config/config.h"
#include "config/config_dirs.h"
#include "config/trace.h"
#include "support/hex.h"

namespace {

using ConfigBadInputTest = ConfigDirs;

// Upper-case hexadecimal text of n bytes.
std::string Hex(const uint8_t* data, int n) {
    return support::HexText(data, static_cast<size_t>(n));
}

// Random bytes without '[' (so no section starts) and without '=' (so no key is set).
std::string Garbage(uint32_t seed, size_t n) {
    std::mt19937 gen(seed);
    std::string s;
    while (s.size() < n) {
        char c = static_cast<char>(gen() & 0xFF);
        if (c != '[' && c != '=') s += c;
    }
    return s;
}

void ExpectDefaults(const char* why) {
    EXPECT_STREQ(g_terminalSettings.szHwLib, "") << why;
    EXPECT_EQ(g_terminalSettings.bVerifyExp, 1) << why;
    EXPECT_EQ(g_terminalSettings.bDebConf, 1) << why;
    EXPECT_EQ(g_terminalSettings.bDebPin, 1) << why;
    EXPECT_EQ(g_terminalSettings.wTkr, 0) << why;
    EXPECT_EQ(Hex(g_terminalSettings.abCountry, 2), "0076") << why;
    EXPECT_EQ(AppTable.wAppCount, 5) << why;
}

}  // namespace

TEST_F(ConfigBadInputTest, GarbageAndMalformedLinesLeaveEverySettingAtItsDefault) {
    const std::string files[] = {
        Garbage(1, 4000),
        Garbage(2, 4000) + "\n[General\nTKR=2\n",  // a header without ']' opens no section
        "General]\nTKR=2\n[EMV]\nAID01\nCountry\n;AID01=C,X,A0000000031010\n",
        std::string("[Gen\0eral]\nTKR=2\n", 17),  // the NUL cuts the header before its ']'
        "\xEF\xBB\xBF\r\r\n\n\t \r",
    };
    for (const std::string& text : files) {
        WriteIni(text);
        TraceReadSetting();
        ConfigRead();
        ExpectDefaults(text.substr(0, 40).c_str());
        EXPECT_STREQ(TraceFileName(), "");
    }
}

TEST_F(ConfigBadInputTest, OverLongValuesAreCutOrRefusedByTheirKey) {
    const std::string huge(5000, '7');
    WriteIni("[Debug]\nFileName=" + std::string(5000, 'f') + "\n[PinPad]\nConfig=1E" + huge +
             "\n[General]\nHwLib=" + std::string(5000, 'h') + "\nVerifyExp=0" + huge +
             "\nDebConf=" + huge + "\nDebPIN=0" + huge + "\nTKR=2" + huge +
             "\nBINFile=" + std::string(5000, 'b') + "\n[EMV]\nCountry=12345" + huge +
             "\nAID01=D,CURTO,A0000000043060" + huge + "\n");
    TraceReadSetting();
    ConfigRead();
    // Names of files and libraries are never used cut: tracing stays off, the driver library
    // is marked as too long.
    EXPECT_EQ(std::string(TraceFileName()), "");
    EXPECT_EQ(std::string(g_terminalSettings.szHwLib), "");
    EXPECT_EQ(g_terminalSettings.bHwLibTooLong, 1);
    EXPECT_EQ(g_terminalSettings.bVerifyExp, 0);
    EXPECT_EQ(g_terminalSettings.bDebConf, 1);
    EXPECT_EQ(g_terminalSettings.bDebPin, 0);
    EXPECT_EQ(g_terminalSettings.wTkr, 2);
    EXPECT_EQ(Hex(g_terminalSettings.abCountry, 2), "2345") << "five characters read: 12345";
    // 99 characters: an AID text of 91 digits, 45 bytes: the entry is skipped.
    EXPECT_EQ(AppTable.wAppCount, 0);
    char config[9];
    ConfigGetString("PinPad", "Config", "1CHIP", config, sizeof config);
    EXPECT_STREQ(config, "1E777777");
}

namespace {

const uint8_t kRid[5] = {0xA0, 0x00, 0x00, 0x00, 0x04};

}  // namespace

TEST_F(ConfigBadInputTest, OddHexadecimalDigitsInACaKeyDropTheirLastDigit) {
    struct Case {
        const char* name;
        std::string section;
        int16_t result;
        int16_t expLen;
        const char* exponent;
        int16_t modLen;
        std::string modulusStart;
    } cases[] = {
        {"an exponent of one digit has no byte", "Exp=3\nMod00=ABCD\n", 1, 0, "", 2, "ABCD"},
        {"an exponent of seven digits takes three bytes", "Exp=0100019\nMod00=AB\n", 1, 3, "010001",
         1, "AB"},
        {"an exponent of nine digits is refused", "Exp=010001999\nMod00=AB\n", 0, 4, nullptr, -1,
         ""},
        {"a modulus piece of 63 digits takes 31 bytes",
         "Exp=03\nMod00=" + std::string(63, 'C') + "\nMod01=12\n", 1, 1, "03", 32,
         std::string(62, 'C') + "12"},
        {"a piece of 500 digits is read as 64", "Exp=03\nMod00=" + std::string(500, 'D') + "\n", 1,
         1, "03", 32, "DDDDDDDDDDDDDDDD"},
        {"an empty piece ends the modulus", "Exp=03\nMod00=11\nMod01=\nMod02=22\n", 1, 1, "03", 1,
         "11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni("[A000000004F1]\n" + c.section);
        // Buffers of the sizes CaKeyFind asks for, each followed by guard bytes.
        uint8_t modulus[248 + 4];
        uint8_t exponent[3 + 4];
        std::memset(modulus, 0xEE, sizeof modulus);
        std::memset(exponent, 0xEE, sizeof exponent);
        int16_t modLen = -1;
        int16_t expLen = -1;
        EXPECT_EQ(CaKeyFind(kRid, 0xF1, modulus, &modLen, exponent, &expLen), c.result);
        EXPECT_EQ(expLen, c.expLen);
        if (c.exponent != nullptr) {
            EXPECT_EQ(Hex(exponent, expLen), c.exponent);
        }
        if (c.modLen >= 0) {
            ASSERT_EQ(modLen, c.modLen);
            EXPECT_EQ(Hex(modulus, modLen).substr(0, c.modulusStart.size()), c.modulusStart);
        }
        EXPECT_EQ(modulus[248], 0xEE) << "nothing past the modulus buffer";
        EXPECT_EQ(exponent[3], 0xEE) << "nothing past the exponent buffer";
    }
}

/*
 * Feeds small INI files to the configuration code and compares what it makes of them: terminal
 * settings, the application table, the trace file name and CA keys. A settings test writes a file,
 * calls ConfigRead and then inspects the globals g_terminalSettings and AppTable, which the next
 * read overwrites. CA key tests skip that step, since CaKeyFind looks the key up in the file
 * itself and fills the caller's buffers. The chosen file name is shared state that outlives a
 * read, so the ConfigDirs fixture resets it and supplies empty directories around every test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "util/convert.h"
#include "config/config.h"
#include "config/config_dirs.h"
#include "config/trace.h"
#include "support/hex.h"

namespace {

// Upper-case hexadecimal text of n bytes.
std::string Hex(const uint8_t* data, int n) {
    // The cast turns a negative n into a huge count, so check a length that may still be -1 before
    // passing it here.
    return support::HexText(data, static_cast<size_t>(n));
}

// Converts just the bAidLen bytes in use, so whatever lies behind a short AID in its array does
// not affect a comparison.
std::string AidHex(const AppEntry& e) {
    return Hex(e.abAid, e.bAidLen);
}

using ConfigTest = ConfigDirs;

}  // namespace

// Both fixture directories are empty here, so even the lookup of the bare name finds nothing. The
// nine-byte buffer holds eight characters and the terminating NUL.
TEST_F(ConfigTest, WithoutAnyFileEverySettingHasItsDefault) {
    TraceReadSetting();
    ConfigRead();

    EXPECT_STREQ(ConfigFileName(), "PPTUKO.INI");
    EXPECT_STREQ(TraceFileName(), "");
    EXPECT_STREQ(g_terminalSettings.szHwLib, "");
    EXPECT_EQ(g_terminalSettings.bVerifyExp, 1);
    EXPECT_EQ(g_terminalSettings.bDebConf, 1);
    EXPECT_EQ(g_terminalSettings.bDebPin, 1);
    EXPECT_EQ(g_terminalSettings.wTkr, 0);
    EXPECT_EQ(Hex(g_terminalSettings.abCountry, 2), "0076");
    EXPECT_EQ(Hex(g_terminalSettings.abAppVersion, 2), "0084");
    char config[9];
    ConfigGetString("PinPad", "Config", "1CHIP", config, sizeof(config));
    EXPECT_STREQ(config, "1CHIP");
}

// With no AID01 in any file, ConfigRead fills the table from its built-in entries. The expected
// kinds, swipe flags and AID lengths are listed by position, so reordering the built-in table
// breaks this test.
TEST_F(ConfigTest, TheBuiltInTableHoldsFiveApplicationsOfTwoSchemes) {
    ConfigRead();
    ASSERT_EQ(AppTable.wAppCount, 5);
    const char kinds[] = {'C', 'D', 'C', 'D', 'D'};
    const uint8_t swipe[] = {0, 0, 1, 0, 0};
    const uint8_t lengths[] = {7, 7, 7, 9, 9};
    for (int i = 0; i < 5; ++i) {
        const AppEntry& e = AppTable.aEntries[i];
        EXPECT_EQ(e.cType, kinds[i]) << i;
        EXPECT_EQ(e.bSwipe, swipe[i]) << i;
        EXPECT_EQ(e.bAidLen, lengths[i]) << i;
        EXPECT_GT(std::strlen(e.szLabel), 0u) << i;
        EXPECT_LE(std::strlen(e.szLabel), 16u) << i;
    }
    // Ten hexadecimal digits are the first five bytes of the AID, its RID, which identifies the
    // card scheme. Entry 2 is the one with a different RID.
    const std::string firstRid = AidHex(AppTable.aEntries[0]).substr(0, 10);
    EXPECT_EQ(AidHex(AppTable.aEntries[1]).substr(0, 10), firstRid);
    EXPECT_NE(AidHex(AppTable.aEntries[2]).substr(0, 10), firstRid);
    EXPECT_EQ(AidHex(AppTable.aEntries[3]).substr(0, 10), firstRid);
    EXPECT_EQ(AidHex(AppTable.aEntries[4]).substr(0, 10), firstRid);
    // No entry is a prefix of a later one, so matching by prefix finds each one.
    for (int i = 0; i < 5; ++i) {
        // Starting at i + 1 leaves a longer AID before a shorter prefix of it allowed; the reverse
        // order would let the shorter entry catch cards meant for the longer one.
        for (int j = i + 1; j < 5; ++j) {
            const std::string a = AidHex(AppTable.aEntries[i]);
            const std::string b = AidHex(AppTable.aEntries[j]);
            EXPECT_NE(b.compare(0, a.size(), a), 0) << a << " " << b;
        }
    }
}

TEST_F(ConfigTest, GeneralAndEmvSettingsAreConverted) {
    // The columns after the text are VerifyExp, DebConf, DebPIN, TKR and Country. A switch goes
    // off when its value starts with 0, so "0ff" is off while "no" and "off" leave it on. TKR is 0
    // when missing, and a present value other than 2 gives 1 in these rows. Country is packed
    // right-aligned into four digits: 620 becomes 0620, and 76543 loses its leading 7. An empty
    // Country gives 0000, unlike a missing one, which gives 0076.
    struct Case {
        const char* ini;
        uint8_t verifyExp, debConf, debPin;
        int16_t tkr;
        const char* country;
    } cases[] = {
        {"[General]\nTKR=7\n", 1, 1, 1, 1, "0076"},
        {"[General]\nTKR=2\n", 1, 1, 1, 2, "0076"},
        {"[General]\nTKR=1x\n", 1, 1, 1, 1, "0076"},
        {"[General]\nTKR=\n", 1, 1, 1, 1, "0076"},  // present but empty: falls back to 1
        {"[General]\nTKR=-1\n", 1, 1, 1, 1, "0076"},
        {"[General]\nDebPIN=\n", 1, 1, 1, 0, "0076"},  // empty value: on
        {"[General]\nVerifyExp=0\nDebConf=0ff\nDebPIN=0\n", 0, 0, 0, 0, "0076"},
        {"[General]\nVerifyExp=no\nDebConf=1\nDebPIN=off\n", 1, 1, 1, 0, "0076"},
        {"[EMV]\nCountry=620\n", 1, 1, 1, 0, "0620"},
        {"[EMV]\nCountry=12a4\n", 1, 1, 1, 0, "1204"},   // a non-digit counts as 0
        {"[EMV]\nCountry=76543\n", 1, 1, 1, 0, "6543"},  // digits that do not fit are dropped
        {"[EMV]\nCountry=\n", 1, 1, 1, 0, "0000"},
    };
    // The cases share one set of globals, so a setting the current file omits must return to its
    // default. The DebPIN= row shows this: TKR is back to 0 after the row before it left 1.
    for (const Case& c : cases) {
        WriteIni(c.ini);
        ConfigRead();
        EXPECT_EQ(g_terminalSettings.bVerifyExp, c.verifyExp) << c.ini;
        EXPECT_EQ(g_terminalSettings.bDebConf, c.debConf) << c.ini;
        EXPECT_EQ(g_terminalSettings.bDebPin, c.debPin) << c.ini;
        EXPECT_EQ(g_terminalSettings.wTkr, c.tkr) << c.ini;
        EXPECT_EQ(Hex(g_terminalSettings.abCountry, 2), c.country) << c.ini;
    }
}

// The three reads build on each other: the second must clear the long name stored by the first,
// and the third must clear the too-long flag raised by the second.
TEST_F(ConfigTest, TheSerialDriverLibraryNameIsReadUpTo259CharactersAndNeverCut) {
    WriteIni("[General]\nHwLib=" + std::string(259, 'L') + "\n");
    ConfigRead();
    EXPECT_EQ(std::string(g_terminalSettings.szHwLib), std::string(259, 'L'));
    EXPECT_EQ(g_terminalSettings.bHwLibTooLong, 0);
    WriteIni("[General]\nHwLib=" + std::string(260, 'L') + "\n");
    ConfigRead();
    EXPECT_STREQ(g_terminalSettings.szHwLib, "");
    EXPECT_EQ(g_terminalSettings.bHwLibTooLong, 1);
    WriteIni("[General]\nHwLib=serial.so\n");
    ConfigRead();
    EXPECT_STREQ(g_terminalSettings.szHwLib, "serial.so");
    EXPECT_EQ(g_terminalSettings.bHwLibTooLong, 0);
}

namespace {

// One expected table entry. The aid is the hexadecimal text of the bytes stored, which can differ
// from the text in the file: A000000003101 is expected as A00000000310.
struct Row {
    char type;
    const char* aid;
    const char* label;
    uint8_t swipe;
};

// Empty rows mean an empty table, unless the name contains "defaults stay"; the test then expects
// the five built-in entries. Rewording that name therefore changes what is checked.
struct TableCase {
    const char* name;
    const char* emv;  // lines of the [EMV] section
    std::vector<Row> rows;
};

}  // namespace

// An entry reads kind, label, AID and an optional swipe flag, 0 if absent. Numbering must start at
// AID01, but an invalid entry does not end the list: the next valid one takes its slot. A
// character that is no hexadecimal digit counts as 0, so A00000000G1010 is stored as
// A0000000001010.
TEST_F(ConfigTest, ApplicationEntriesOfTheFileFollowTheTableRules) {
    const TableCase cases[] = {
        {"AID01 missing: the defaults stay and AID02 is not read",
         "AID02=C,OUTRO,A0000000031010\n",
         {}},
        {"a label of 19 characters is skipped and its slot reused",
         "AID01=C,CREDITO MUITO LONGO,A0000000031010\nAID02=D,DEBITO,A0000000043060\n",
         {{'D', "A0000000043060", "DEBITO", 0}}},
        {"13 hexadecimal digits take 6 bytes",
         "AID01=C,MEU CARTAO,A000000003101\n",
         {{'C', "A00000000310", "MEU CARTAO", 0}}},
        {"empty tokens are skipped",
         "AID01=D,,REDE,,,A0000000043060,,1\n",
         {{'D', "A0000000043060", "REDE", 1}}},
        {"the swipe flag is on unless it starts with 0",
         "AID01=C,A,A0000000031010,0\nAID02=C,B,A0000000031010,X\nAID03=C,C,A0000000031010,"
         "01\nAID04=D,D,A0000000043060,5,extra\n",
         {{'C', "A0000000031010", "A", 0},
          {'C', "A0000000031010", "B", 1},
          {'C', "A0000000031010", "C", 0},
          {'D', "A0000000043060", "D", 1}}},
        {"the kind is the first character of its token",
         "AID01=Debito,LOJA,A0000000043060\n",
         {{'D', "A0000000043060", "LOJA", 0}}},
        {"labels of 14 characters are taken, of 15 skipped",
         "AID01=C,ABCDEFGHIJKLMN,A0000000031010\nAID02=C,ABCDEFGHIJKLMNO,A0000000031010\n",
         {{'C', "A0000000031010", "ABCDEFGHIJKLMN", 0}}},
        {"AIDs of 5 and 16 bytes are taken, of 4 and 17 skipped",
         "AID01=C,CINCO,A000000003\nAID02=C,QUATRO,A0000000\n"
         "AID03=C,DEZESSEIS,A0000000031010000000000000000001\n"
         "AID04=C,DEZESSETE,A000000003101000000000000000000102\n"
         "AID05=C,NOVE,A00000000310101\n",
         {{'C', "A000000003", "CINCO", 0},
          {'C', "A0000000031010000000000000000001", "DEZESSEIS", 0},
          {'C', "A0000000031010", "NOVE", 0}}},
        {"only the length of the AID text decides; other characters are taken unchecked",
         "AID01=C,G,A00000000G1010\nAID02=C,ESPACO,A0000000 31010\n"
         "AID03=C,MINUSC,a0000000031010\n",
         {{'C', "A0000000001010", "G", 0},
          {'C', "A0000000031010", "ESPACO", 0},
          {'C', "A0000000031010", "MINUSC", 0}}},
        {"fewer than three tokens are skipped",
         "AID01=C,SO ROTULO\nAID02=,,\nAID03=D,DEBITO,A0000000043060\n",
         {{'D', "A0000000043060", "DEBITO", 0}}},
        {"only invalid entries leave the table empty",
         "AID01=C,CREDITO MUITO LONGO,A0000000031010\n",
         {}},
    };
    for (const TableCase& c : cases) {
        WriteIni(std::string("[EMV]\n") + c.emv);
        ConfigRead();
        if (std::string(c.name).find("defaults stay") != std::string::npos) {
            EXPECT_EQ(AppTable.wAppCount, 5) << c.name;
            continue;
        }
        // An assertion rather than an expectation, because the loop below indexes the table by the
        // expected rows; a wrong count ends the whole test, including the remaining cases.
        ASSERT_EQ(AppTable.wAppCount, c.rows.size()) << c.name;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const AppEntry& e = AppTable.aEntries[i];
            EXPECT_EQ(e.cType, c.rows[i].type) << c.name << " #" << i;
            EXPECT_EQ(AidHex(e), c.rows[i].aid) << c.name << " #" << i;
            EXPECT_STREQ(e.szLabel, c.rows[i].label) << c.name << " #" << i;
            EXPECT_EQ(e.bSwipe, c.rows[i].swipe) << c.name << " #" << i;
        }
    }
}

// Writes eleven valid entries, one more than fits. The number n also forms the last two AID
// digits, so slot 9 must hold APP10 with an AID ending in 10, and AID11 is dropped.
TEST_F(ConfigTest, AtMostTenApplicationEntriesAreTaken) {
    std::string ini = "[EMV]\n";
    char line[64];
    for (int n = 1; n <= 11; ++n) {
        std::snprintf(line, sizeof(line), "AID%02d=C,APP%02d,A00000000310%02d\n", n, n, n);
        ini += line;
    }
    WriteIni(ini);
    ConfigRead();
    ASSERT_EQ(AppTable.wAppCount, APP_TABLE_MAX);
    EXPECT_STREQ(AppTable.aEntries[9].szLabel, "APP10");
    EXPECT_EQ(AidHex(AppTable.aEntries[9]), "A0000000031010");
}

// An empty file has no AID01, so the five built-in entries must come back instead of UNICO
// surviving from the previous read.
TEST_F(ConfigTest, TheTableIsRebuiltAtEveryRead) {
    WriteIni("[EMV]\nAID01=C,UNICO,A0000000031010\n");
    ConfigRead();
    EXPECT_EQ(AppTable.wAppCount, 1);
    WriteIni("");
    ConfigRead();
    EXPECT_EQ(AppTable.wAppCount, 5);
}

// The cut stays within AID01's own value: AID02 on the following line is still read and lands in
// slot 0.
TEST_F(ConfigTest, AnOverlongEntryIsCutTo99CharactersWithoutHarm) {
    // 99 characters: "C,L," + 95 digits -> 47 bytes: too long an AID, skipped.
    WriteIni("[EMV]\nAID01=C,L," + std::string(200, 'A') + "\nAID02=D,X,A0000000043060\n");
    ConfigRead();
    ASSERT_EQ(AppTable.wAppCount, 1);
    EXPECT_STREQ(AppTable.aEntries[0].szLabel, "X");
}

namespace {

const uint8_t kRid[5] = {0xA0, 0x00, 0x00, 0x00, 0x03};

// Hexadecimal text of consecutive byte values starting at first. Because they count up, Digits(32,
// 0) followed by Digits(32, 32) equals Digits(64, 0), and swapped or lost pieces show. The mask
// wraps values past 255, keeping to the two digits that b has room for.
std::string Digits(int bytes, int first) {
    std::string s;
    char b[3];
    for (int i = 0; i < bytes; ++i) {
        std::snprintf(b, sizeof(b), "%02X", (first + i) & 0xFF);
        s += b;
    }
    return s;
}

// Outputs of one CaKeyFind call. The lengths start at -1 to show whether they were written, and
// eight spare bytes follow the 248 of the modulus and the 3 of the exponent.
struct CaResult {
    int16_t found;
    int16_t modLen = -1;
    int16_t expLen = -1;
    uint8_t modulus[248 + 8];
    uint8_t exponent[3 + 8];
};

// The 0xEE fill makes a write beyond the reported length or the buffer limit visible. The section
// looked up is the RID followed by the index, so 0x92 means [A00000000392].
CaResult Find(uint8_t index) {
    CaResult r;
    std::memset(r.modulus, 0xEE, sizeof(r.modulus));
    std::memset(r.exponent, 0xEE, sizeof(r.exponent));
    r.found = CaKeyFind(kRid, index, r.modulus, &r.modLen, r.exponent, &r.expLen);
    return r;
}

}  // namespace

// Two pieces of 64 digits give 32 bytes each, 64 in all. Byte 64 keeping its fill shows that
// nothing was written directly after the joined modulus.
TEST_F(ConfigTest, CaKeysAreAssembledFromTheirModulusPiecesInKeyOrder) {
    WriteIni("[A00000000392]\nExp=03\nMod00=" + Digits(32, 0) + "\nMod01=" + Digits(32, 32) + "\n");
    CaResult r = Find(0x92);
    ASSERT_EQ(r.found, 1);
    EXPECT_EQ(r.expLen, 1);
    EXPECT_EQ(r.exponent[0], 0x03);
    ASSERT_EQ(r.modLen, 64);
    EXPECT_EQ(Hex(r.modulus, 64), Digits(64, 0));
    EXPECT_EQ(r.modulus[64], 0xEE);
}

// Seven pieces of 32 bytes make 224, so a last piece of 24 reaches the limit of 248 and one of 26
// exceeds it. The exponent length is reported even when the key is refused: 1 for the oversized
// modulus, 4 for the oversized exponent. Pieces are taken from Mod00 upwards until one is missing,
// which is why Mod01 alone yields length 0.
TEST_F(ConfigTest, CaKeyLookUpCases) {
    struct Case {
        const char* name;
        std::string section;
        int16_t found;
        int16_t modLen;  // -1: not checked
        int16_t expLen;  // -1: not checked
    } cases[] = {
        {"exactly 248 bytes are usable",
         "Exp=010001\nMod00=" + Digits(32, 0) + "\nMod01=" + Digits(32, 0) +
             "\nMod02=" + Digits(32, 0) + "\nMod03=" + Digits(32, 0) + "\nMod04=" + Digits(32, 0) +
             "\nMod05=" + Digits(32, 0) + "\nMod06=" + Digits(32, 0) + "\nMod07=" + Digits(24, 0) +
             "\n",
         1, 248, 3},
        {"pieces adding up to 250 bytes are refused",
         "Exp=03\nMod00=" + Digits(32, 0) + "\nMod01=" + Digits(32, 0) +
             "\nMod02=" + Digits(32, 0) + "\nMod03=" + Digits(32, 0) + "\nMod04=" + Digits(32, 0) +
             "\nMod05=" + Digits(32, 0) + "\nMod06=" + Digits(32, 0) + "\nMod07=" + Digits(26, 0) +
             "\n",
         0, -1, 1},
        {"an entry without Mod00 is found with length 0", "Exp=03\nMod01=" + Digits(32, 0) + "\n",
         1, 0, 1},
        {"an exponent longer than 3 bytes is refused", "Exp=01000001\nMod00=00\n", 0, -1, 4},
        {"an entry without exponent is refused", "Mod00=" + Digits(32, 0) + "\n", 0, -1, -1},
        {"a piece of more than 64 digits is cut to 32 bytes",
         "Exp=03\nMod00=" + Digits(40, 0) + "\n", 1, 32, 1},
        {"an odd piece drops its last digit", "Exp=03\nMod00=ABC\n", 1, 1, 1},
    };
    for (const Case& c : cases) {
        WriteIni("[A000000003EF]\n" + c.section);
        CaResult r = Find(0xEF);
        EXPECT_EQ(r.found, c.found) << c.name;
        if (c.modLen >= 0) {
            EXPECT_EQ(r.modLen, c.modLen) << c.name;
        }
        if (c.expLen >= 0) {
            EXPECT_EQ(r.expLen, c.expLen) << c.name;
        }
        EXPECT_EQ(r.modulus[248], 0xEE) << c.name;  // nothing past the buffer
        EXPECT_EQ(r.exponent[3], 0xEE) << c.name;
    }
    // The file holds a section for index EF, so looking up F0 with the same RID must fail.
    WriteIni("[A000000003EF]\nExp=03\n");
    EXPECT_EQ(Find(0xF0).found, 0);  // no such section
}

TEST_F(ConfigTest, TheLocalFileIsChosenForGoodOnceItExists) {
    WriteIni("[Debug]\nFileName=first.log\n[General]\nTKR=2\n");
    WriteLocalIni("[Debug]\nFileName=local.log\n[General]\nTKR=1\n");

    // The trace setting is read before the configuration step locates the file.
    TraceReadSetting();
    // Both files exist, yet the bare name still leads to the one in the INI directory, because
    // ConfigRead has not run.
    EXPECT_STREQ(TraceFileName(), "first.log");
    EXPECT_STREQ(ConfigFileName(), "PPTUKO.INI");

    // ConfigRead finds the local file and switches the name, so the second trace read below takes
    // local.log from it.
    ConfigRead();
    EXPECT_STREQ(ConfigFileName(), ".\\PPTUKO.INI");
    EXPECT_EQ(g_terminalSettings.wTkr, 1);
    TraceReadSetting();
    EXPECT_STREQ(TraceFileName(), "local.log");

    // Gone again: the name stays, and its keys are now missing.
    std::filesystem::remove(workDir_ + "/PPTUKO.INI");
    // TKR becomes 0, not the 2 still present in the INI directory's file: there is no falling back
    // once the local name was chosen.
    ConfigRead();
    EXPECT_STREQ(ConfigFileName(), ".\\PPTUKO.INI");
    EXPECT_EQ(g_terminalSettings.wTkr, 0);
}

// Relies on the fixture's name reset; a local name kept from an earlier test would hide the file
// written here.
TEST_F(ConfigTest, WithoutLocalFileTheBareNameStays) {
    WriteIni("[General]\nTKR=2\n");
    ConfigRead();
    EXPECT_STREQ(ConfigFileName(), "PPTUKO.INI");
    EXPECT_EQ(g_terminalSettings.wTkr, 2);
}

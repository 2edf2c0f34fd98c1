// INI reading with the rules of the Windows profile functions, on POSIX.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "platform/platform.h"
#include "platform/platform_temp_dir.h"

namespace {

// One row of the table: the text of an INI file, one query on it and the answer that must come
// back. `expected` serves twice, as the text and, through its length, as the returned count.
// `content` is a std::string so that a row can hold a NUL byte or a text built at start-up.
struct IniCase {
    const char* name;
    std::string content;
    const char* section;
    const char* key;
    // May be null; the row "a null default is empty" passes nullptr and expects an empty result.
    const char* def;
    // Counts the terminator: size 4 leaves room for three characters, so "abcdefgh" comes back as
    // "abc". It must stay at or below the 8192 bytes of the buffer in Read, which passes it on
    // unchecked.
    uint32_t size;
    std::string expected;
};

// Reads through PlatIniGetString into a guarded buffer; fails when anything is written past
// `size` bytes or the result disagrees with the text stored.
std::string Read(const std::string& path, const char* section, const char* key, const char* def,
                 uint32_t size, uint32_t* count) {
    // Larger than the greatest size in the table, 8000, so that even that row leaves 192 guard
    // bytes behind the part the call may use.
    char buffer[8192];
    // Known filler: a byte at or after `size` that no longer holds 0x5A was written by the call.
    std::memset(buffer, 0x5A, sizeof buffer);
    uint32_t n = PlatIniGetString(section, key, def, buffer, size, path.c_str());
    // Starts at the first byte the call must leave alone. With size 4 that is buffer[4], the byte
    // after the last place where the terminator may stand.
    for (size_t i = size; i < sizeof buffer; ++i) {
        EXPECT_EQ(buffer[i], 0x5A) << "written past the buffer at " << i;
        // Stops at the first damaged byte, otherwise one overrun could report thousands of
        // failures.
        if (buffer[i] != 0x5A) break;
    }
    *count = n;
    // Must come before the strlen calls: with size 0 the buffer still holds nothing but filler,
    // without a terminator to stop them.
    if (size == 0) return std::string();
    // The returned count leaves out the terminator, so it has to equal the length of the stored
    // text, also when the value was cut.
    EXPECT_EQ(std::strlen(buffer), n);
    return std::string(buffer, std::strlen(buffer));
}

// Returns 3000 pseudo-random bytes. The seed is fixed and the C++ standard fixes the sequence of
// mt19937, so each run reads the same file and a failure can be repeated.
std::string Garbage() {
    std::mt19937 gen(1234);
    std::string s;
    for (int i = 0; i < 3000; ++i) {
        // Keeps the low eight bits, so control characters, line ends, NUL and bytes above 0x7F can
        // all turn up.
        char c = static_cast<char>(gen() & 0xFF);
        // Without this a garbage line could look like a section header. The row that uses the text
        // also adds a line end after it, so that "[A]" starts a line of its own.
        if (c == '[') c = '(';
        s += c;
    }
    return s;
}

// Long enough to overflow the small buffers of the table, yet it fits the row with size 8000. Both
// long strings must stay above kCases: objects in one source file are initialized in order, and
// the rows copy from them.
const std::string kLong(5000, 'x');
// One row keeps the pointer from c_str(), which is valid because this constant lives as long as
// the table and is not changed.
const std::string kLongKey(300, 'k');

// Each row runs as a test of its own. Many come in pairs that pin down both sides of a rule, such
// as "[A]x]" being found under the name "A]x" while "[A] junk ]" is not found under "A". The row
// with the NUL byte gives its length explicitly, because a string built from a plain literal would
// end at that byte.
const IniCase kCases[] = {
    {"LF line ends", "[General]\nHwLib=drv.dll\nX=1\n", "General", "X", "", 64, "1"},
    {"CR LF line ends", "[General]\r\nHwLib=drv.dll\r\nX=1\r\n", "General", "HwLib", "", 64,
     "drv.dll"},
    {"CR line ends", "[General]\rHwLib=drv.dll\rX=1\r", "General", "X", "", 64, "1"},
    {"no line end after the last line", "[A]\nk=v", "A", "k", "", 64, "v"},
    {"names without case and with blanks", "[  gEnErAl  ]\n  hwlib \t=  drv.dll  \n", "General",
     "HWLIB", "", 64, "drv.dll"},
    {"requested names are trimmed", "[General]\nHwLib=drv\n", " General ", "\tHwLib ", "", 64,
     "drv"},
    {"the first section of a name counts", "[A]\nk=1\n[B]\nk=2\n[a]\nk=3\nj=4\n", "A", "k", "", 64,
     "1"},
    {"a later section of the same name is ignored", "[A]\nk=1\n[B]\nk=2\n[a]\nk=3\nj=4\n", "A", "j",
     "none", 64, "none"},
    {"the second section is found", "[A]\nk=1\n[B]\nk=2\n", "B", "k", "", 64, "2"},
    {"the first key of a name counts", "[A]\nk=1\nK=2\n", "A", "k", "", 64, "1"},
    {"double quotes are removed", "[A]\nk=\"  hello  \"\n", "A", "k", "", 64, "  hello  "},
    {"single quotes are removed", "[A]\nk= 'x' \n", "A", "k", "", 64, "x"},
    {"mismatched quotes stay", "[A]\nk=\"x'\n", "A", "k", "", 64, "\"x'"},
    {"a lone quote stays", "[A]\nk=\"\n", "A", "k", "", 64, "\""},
    {"quotes inside stay", "[A]\nk=a\"b\"\n", "A", "k", "", 64, "a\"b\""},
    {"only one pair of quotes goes", "[A]\nk=\"\"x\"\"\n", "A", "k", "", 64, "\"x\""},
    {"a semicolon in a value stays", "[A]\nk=a;b ; c\n", "A", "k", "", 64, "a;b ; c"},
    {"comment lines are skipped", "[A]\n;k=1\n  ; k=2\nk=3\n", "A", "k", "", 64, "3"},
    {"a line without '=' is not a key", "[A]\nk\nk=5\n", "A", "k", "", 64, "5"},
    {"a line without '=' gives the default", "[A]\nk\n", "A", "k", "d", 64, "d"},
    {"an equals sign inside a value stays", "[A]\nk=a=b\n", "A", "k", "", 64, "a=b"},
    {"blanks and tabs around a value go", "[A]\nk=\t a b \t\n", "A", "k", "", 64, "a b"},
    {"an empty value is not the default", "[A]\nk=\nj=1\n", "A", "k", "dflt", 64, ""},
    {"a missing key gives the default trimmed", "[A]\nj=1\n", "A", "k", "dflt  \t ", 64, "dflt"},
    {"a missing section gives the default", "[A]\nk=1\n", "B", "k", " d ", 64, " d"},
    {"a null default is empty", "[A]\nk=1\n", "B", "k", nullptr, 64, ""},
    {"a key before any section is not in a section", "k=1\n[A]\nk=2\n", "A", "k", "", 64, "2"},
    {"a key of another section is not found", "[A]\nk=1\n[B]\nj=2\n", "B", "k", "d", 64, "d"},
    {"text after ']' is ignored", "[A] junk\nk=1\n", "A", "k", "", 64, "1"},
    {"the name runs to the last ']'", "[A]x]\nk=1\n", "A]x", "k", "", 64, "1"},
    {"a name cut at the last ']' is another name", "[A] junk ]\nk=1\n", "A", "k", "d", 64, "d"},
    {"a '[' line without ']' is no header", "[A]\n[B\nk=1\n", "A", "k", "", 64, "1"},
    {"a '[' line without ']' opens no section", "[A]\n[B\nk=1\n", "B", "k", "d", 64, "d"},
    {"blank lines and blanks before '['", "\n\n  \t[A]\n\n\r\nk=1\n", "A", "k", "", 64, "1"},
    {"a UTF-8 byte order mark is skipped", "\xEF\xBB\xBF[A]\nk=1\n", "A", "k", "", 64, "1"},
    {"a value is cut to size - 1", "[A]\nk=abcdefgh\n", "A", "k", "", 4, "abc"},
    {"a quoted value is cut after unquoting", "[A]\nk=\"abcdefgh\"\n", "A", "k", "", 4, "abc"},
    {"a quoted value that just fits", "[A]\nk=\"abc\"\n", "A", "k", "", 4, "abc"},
    {"a default is cut to size - 1", "", "A", "k", "abcdefgh", 4, "abc"},
    {"size 1 holds only the terminator", "[A]\nk=abc\n", "A", "k", "", 1, ""},
    {"an over-long value is cut, not overrun", "[A]\nk=" + kLong + "\n", "A", "k", "", 300,
     std::string(299, 'x')},
    {"an over-long value fits a large buffer", "[A]\nk=" + kLong + "\n", "A", "k", "", 8000, kLong},
    {"an over-long line before the key is skipped",
     "[A]\n" + kLong + "\n;" + kLong + "\nj=" + kLong + "\nk=1\n", "A", "k", "", 64, "1"},
    {"an over-long key name never matches", "[A]\n" + kLongKey + "=1\nk=2\n", "A", kLongKey.c_str(),
     "d", 64, "d"},
    {"an over-long section name never matches", "[" + kLong + "]\nk=1\n[A]\nk=2\n", "A", "k", "",
     64, "2"},
    {"binary garbage before the section", Garbage() + "\n[A]\nk=v\n", "A", "k", "", 64, "v"},
    {"a NUL byte ends a line", std::string("[A]\nk=ab\0cd\n", 13), "A", "k", "", 64, "ab"},
    {"duplicate sections: first key of the first section",
     "[PinPad]\nConfig=1CHIP\n[PinPad]\nConfig=2CHIP\n", "pinpad", "config", "", 64, "1CHIP"},
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of IniCase. It makes a failure show the row's name instead of the raw bytes of the struct.
void PrintTo(const IniCase& c, std::ostream* os) {
    *os << c.name;
}

class IniCases : public ::testing::TestWithParam<IniCase> {};

// Writes the row's text to a new directory, reads one value back through the guarded buffer and
// compares text and count. For "abcdefgh" with size 4 that means "abc" and 3.
TEST_P(IniCases, ReadsTheValueAsTheProfileFunctionsDo) {
    const IniCase& c = GetParam();
    tk_test::PlatformTempDir dir;
    std::string path = dir.Write("TEST.INI", c.content);
    uint32_t count = 0;
    std::string got = Read(path, c.section, c.key, c.def, c.size, &count);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(count, c.expected.size());
}

INSTANTIATE_TEST_SUITE_P(Table, IniCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<IniCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name, so "LF line ends" becomes "LF_line_ends". Row names must
                             // still differ after this replacement, because duplicate test names
                             // are refused.
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p) {
                                 // The cast matters because isalnum is undefined for negative
                                 // values, which a plain char can hold.
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return n;
                         });

// The key exists and the buffer is real, so the zero result and the untouched '#' come from the
// size alone, not from a failed lookup.
TEST(PosixIni, SizeZeroWritesNothingAndReturnsZero) {
    tk_test::PlatformTempDir dir;
    std::string path = dir.Write("TEST.INI", "[A]\nk=abc\n");
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(PlatIniGetString("A", "k", "d", buffer, 0, path.c_str()), 0u);
    EXPECT_EQ(buffer[0], '#');
}

// Three paths that yield no INI text: a name that does not exist, a directory and an empty name.
// Each falls back to the default, and "dflt " loses its trailing blank, hence the count of 4.
TEST(PosixIni, AMissingFileOrADirectoryGivesTheDefault) {
    tk_test::PlatformTempDir dir;
    uint32_t count = 0;
    EXPECT_EQ(Read(dir.Path("NONE.INI"), "A", "k", "dflt ", 64, &count), "dflt");
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(Read(dir.Dir(), "A", "k", "dflt", 64, &count), "dflt");
    EXPECT_EQ(Read("", "A", "k", "dflt", 64, &count), "dflt");
}

TEST(PosixIni, ABareNameIsLookedUpInTheIniDirectory) {
    tk_test::PlatformTempDir dir;
    dir.Write("PPTUKO.INI", "[General]\nHwLib=here\n");
    // The last argument, 1, replaces a value the variable may already have in the environment of
    // the test run.
    ASSERT_EQ(setenv("TORNIKEL_INI_DIR", dir.Dir().c_str(), 1), 0);
    EXPECT_EQ(std::string(PlatIniDirectory()), dir.Dir());
    uint32_t count = 0;
    EXPECT_EQ(Read("PPTUKO.INI", "General", "HwLib", "", 64, &count), "here");
    unsetenv("TORNIKEL_INI_DIR");
    EXPECT_STREQ(PlatIniDirectory(), "/etc");
    // A variable that is set but empty counts like one that is not set.
    setenv("TORNIKEL_INI_DIR", "", 1);
    EXPECT_STREQ(PlatIniDirectory(), "/etc");
}

TEST(PosixIni, BackslashesInAPathAreSlashes) {
    tk_test::PlatformTempDir dir;
    dir.Write("PPTUKO.INI", "[General]\nHwLib=local\n");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.Dir().c_str()), 0);
    // Points the INI directory at a place that does not exist, so the value "local" can only have
    // come from the current directory.
    ASSERT_EQ(setenv("TORNIKEL_INI_DIR", "/nonexistent-tk", 1), 0);
    uint32_t count = 0;
    EXPECT_EQ(Read(".\\PPTUKO.INI", "General", "HwLib", "", 64, &count), "local");
    // The file is in the current directory, but a name without a directory part is looked up in
    // the INI directory, so the default comes back.
    EXPECT_EQ(Read("PPTUKO.INI", "General", "HwLib", "none", 64, &count), "none");
    // Later tests share the process, and the temporary directory is about to be removed, so the
    // old working directory is restored here.
    ASSERT_EQ(chdir(old), 0);
}

}  // namespace

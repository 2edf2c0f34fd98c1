// Replaceable tables, native clock, file tests and library loading on POSIX.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "platform/platform_temp_dir.h"
#include "platform/posix_path.h"

namespace {

// Constant answers that a real clock would hardly give, so a result of 42 or 7 shows that the call
// went through the replaced table.
uint32_t FixedTick() {
    return 42;
}
void NoSleep(uint32_t) {}
uint32_t FixedSeconds() {
    return 7;
}
const PlatClockOps kFixedClock = {FixedTick, NoSleep, FixedSeconds};

// The clock table is shared by the whole process. Each test that replaces it has to restore it
// with null, or later tests would run on the fixed clock.
TEST(PlatformTables, AReplacedClockIsUsedUntilNullRestoresTheNativeOne) {
    EXPECT_TRUE(PlatClockIsNative());
    PlatSetClock(&kFixedClock);
    EXPECT_FALSE(PlatClockIsNative());
    EXPECT_EQ(PlatTickMs(), 42u);
    EXPECT_EQ(PlatTimeSeconds(), 7u);
    PlatSetClock(nullptr);
    EXPECT_TRUE(PlatClockIsNative());
    // Compares the tables themselves, so the native one must be back as the same object and not as
    // a copy.
    EXPECT_EQ(PlatClock(), PlatNativeClock());
}

// Gives out 99 and ignores the other arguments, which is why the test below may pass null for the
// settings.
int16_t FakeOpen(int16_t, const PlatLineSettings*, PlatHandle* h) {
    *h = 99;
    return 0;
}
int16_t FakeClose(PlatHandle) {
    return 0;
}
int16_t FakeWrite(PlatHandle, const uint8_t*, int16_t) {
    return 0;
}
int16_t FakeRead(PlatHandle, uint32_t, uint8_t*) {
    return PLAT_BYTE_TIMEOUT;
}
int16_t FakePurge(PlatHandle) {
    return 0;
}
// The order is that of the fields in PlatSerialOps: open, close, write, readByte, purge.
const PlatSerialOps kFakeSerial = {FakeOpen, FakeClose, FakeWrite, FakeRead, FakePurge};

TEST(PlatformTables, AReplacedSerialBackEndIsUsedUntilNullRestoresTheNativeOne) {
    EXPECT_EQ(PlatSerial(), PlatNativeSerial());
    PlatSetSerial(&kFakeSerial);
    EXPECT_EQ(PlatSerial(), &kFakeSerial);
    PlatHandle h = 0;
    EXPECT_EQ(PlatSerial()->open(1, nullptr, &h), 0);
    EXPECT_EQ(h, 99u);
    PlatSetSerial(nullptr);
    EXPECT_EQ(PlatSerial(), PlatNativeSerial());
}

TEST(PlatformTables, ThePortsFileNameIsCopiedAndCleared) {
    char name[] = "PPTUKO.INI";
    PlatSetPortsFile(name);
    // Changes the caller's array after the call. Had only the pointer been kept, the next check
    // would see "XPTUKO.INI".
    name[0] = 'X';
    EXPECT_STREQ(PlatPortsFile(), "PPTUKO.INI");
    // A name that is too long gives an empty one instead of a cut one, which could name another
    // file.
    PlatSetPortsFile(std::string(2000, 'a').c_str());
    EXPECT_STREQ(PlatPortsFile(), "");
    // Sets a name first, so that the empty result below is due to the null and not left over from
    // the long name.
    PlatSetPortsFile(".\\PPTUKO.INI");
    PlatSetPortsFile(nullptr);
    EXPECT_STREQ(PlatPortsFile(), "");
}

TEST(NativeClock, TheTickFollowsTheMonotonicClockAndSleepsLast) {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Works in 64 bits and cuts to 32 at the end, as the tick wraps. A time of 5 s and 250000000
    // ns gives 5250.
    uint32_t expected = static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                              static_cast<uint64_t>(now.tv_nsec) / 1000000u);
    uint32_t before = PlatTickMs();
    // The difference is unsigned: a tick that lagged behind `expected` would wrap to a huge number
    // and fail as well.
    EXPECT_LT(before - expected, 1000u);  // the same counter, read a moment later
    PlatSleepMs(20);
    EXPECT_GE(PlatTickMs() - before, 20u);
    uint32_t seconds = PlatTimeSeconds();
    // `seconds` was read first, so the difference is 0, or 1 when a second ends between the two
    // reads.
    EXPECT_LE(static_cast<uint32_t>(std::time(nullptr)) - seconds, 1u);
}

TEST(PlatformFiles, BackslashNamesAreFoundAndOpened) {
    tk_test::PlatformTempDir dir;
    std::filesystem::create_directory(dir.Path("sub"));
    dir.Write("sub/BIN.DAT", "hello");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.Dir().c_str()), 0);
    EXPECT_TRUE(PlatFileExists(".\\sub\\BIN.DAT"));
    EXPECT_TRUE(PlatFileExists("sub/BIN.DAT"));
    // A directory counts as existing too, not just a plain file.
    EXPECT_TRUE(PlatFileExists(".\\sub"));
    EXPECT_FALSE(PlatFileExists(".\\sub\\NONE.DAT"));
    EXPECT_FALSE(PlatFileExists(""));
    EXPECT_FALSE(PlatFileExists(nullptr));
    EXPECT_FALSE(PlatFileExists(std::string(5000, 'a').c_str()));
    FILE* f = static_cast<FILE*>(PlatFileOpen(".\\sub\\BIN.DAT", "rb"));
    ASSERT_NE(f, nullptr);
    // Zeroed and longer than the text, so the five bytes read are followed by a terminator for the
    // string comparison.
    char buf[16] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 5u);
    std::fclose(f);
    EXPECT_STREQ(buf, "hello");
    f = static_cast<FILE*>(PlatFileOpen(".\\sub\\TRACE.TXT", "a"));
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // Looks with a slash under "sub", because on POSIX a backslash is an ordinary character and an
    // unconverted name would create a file of that odd name in the current directory.
    EXPECT_TRUE(std::filesystem::exists(dir.Path("sub/TRACE.TXT")));
    EXPECT_EQ(PlatFileOpen(".\\nodir\\TRACE.TXT", "a"), nullptr);
    // Leaves the directory before `dir` removes it, and gives later tests their old working
    // directory.
    ASSERT_EQ(chdir(old), 0);
}

// The size includes the terminator, so "abc" fits 4 bytes and "abcd" does not. A refused name,
// null included, leaves an empty string instead of a cut path.
TEST(PosixPath, BackslashesBecomeSlashesAndNamesThatDoNotFitAreRefused) {
    struct Case {
        const char* name;
        size_t size;
        bool ok;
        const char* expected;
    };
    const Case cases[] = {
        {".\\PPTUKO.INI", 64, true, "./PPTUKO.INI"},
        {"C:\\dir\\x", 64, true, "C:/dir/x"},
        {"/etc/x", 64, true, "/etc/x"},
        {"abc", 4, true, "abc"},
        {"abcd", 4, false, ""},
        {nullptr, 4, false, ""},
    };
    for (const Case& c : cases) {
        char out[64];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(PosixPathConvert(c.name, out, c.size), c.ok) << (c.name ? c.name : "null");
        EXPECT_STREQ(out, c.expected);
        // The bytes from `size` on must still hold the filler, for refused names as well.
        for (size_t i = c.size; i < sizeof out; ++i) ASSERT_EQ(out[i], '#');
    }
    // Exactly the room for "/etc/AB", seven characters and the terminator. "/etc/ABC" needs nine
    // bytes and is refused.
    char joined[8];
    EXPECT_TRUE(PosixPathJoin("/etc", "AB", joined, sizeof joined));
    EXPECT_STREQ(joined, "/etc/AB");
    EXPECT_FALSE(PosixPathJoin("/etc", "ABC", joined, sizeof joined));
    EXPECT_STREQ(joined, "");
    EXPECT_TRUE(PosixPathHasDirectory("a\\b"));
    EXPECT_TRUE(PosixPathHasDirectory("a/b"));
    EXPECT_FALSE(PosixPathHasDirectory("PPTUKO.INI"));
    EXPECT_FALSE(PosixPathHasDirectory(nullptr));
}

// The path of the loaded C maths library, to load it again under other names.
std::string MathLibraryPath() {
    Dl_info info = {};
    // The declared type picks the double overload of std::cos; without it the name would be
    // ambiguous.
    double (*fn)(double) = &std::cos;
    void* address = nullptr;
    static_assert(sizeof address == sizeof fn);
    // Copies the bits, because C++ does not promise a direct conversion from a function pointer to
    // void*. The assertion above makes sure that both have the same size.
    std::memcpy(&address, &fn, sizeof address);
    // dladdr returns 0 when it finds no library for the address; the caller then sees an empty
    // string and stops.
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return std::string();
    return info.dli_fname;
}

TEST(PlatformLibraries, ALibraryIsLoadedByNameAndItsFunctionsFound) {
    PlatLibrary lib = PlatLibLoad("libm.so.6");
    ASSERT_NE(lib, nullptr);
    auto cosine = reinterpret_cast<double (*)(double)>(PlatLibSymbol(lib, "cos"));
    ASSERT_NE(cosine, nullptr);
    // The cosine of 0 is exactly 1, so an exact comparison works and proves that the symbol is the
    // real function.
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(PlatLibSymbol(lib, "iSerialOpen"), nullptr);
    // A null library gives no symbol, and freeing null below has to be harmless, so callers may
    // clean up after a failed load.
    EXPECT_EQ(PlatLibSymbol(nullptr, "cos"), nullptr);
    PlatLibFree(lib);
    PlatLibFree(nullptr);
}

TEST(PlatformLibraries, ABareNameIsAlsoFoundInTheCurrentDirectory) {
    std::string math = MathLibraryPath();
    ASSERT_FALSE(math.empty());
    tk_test::PlatformTempDir dir;
    // A real library under a driver's file name, so a load can succeed without shipping a test
    // library.
    std::filesystem::copy_file(math, dir.Path("HWDRV.DLL"));
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.Dir().c_str()), 0);
    // The system loader does not search the current directory for a name without a slash by
    // default, so finding this file takes an extra step in PlatLibLoad.
    PlatLibrary bare = PlatLibLoad("HWDRV.DLL");
    PlatLibrary windowsPath = PlatLibLoad(".\\HWDRV.DLL");
    EXPECT_NE(bare, nullptr);
    EXPECT_NE(windowsPath, nullptr);
    EXPECT_EQ(PlatLibLoad("NOSUCH.DLL"), nullptr);
    EXPECT_EQ(PlatLibLoad(".\\NOSUCH.DLL"), nullptr);
    EXPECT_EQ(PlatLibLoad(""), nullptr);
    EXPECT_EQ(PlatLibLoad(nullptr), nullptr);
    // Both loads gave a handle, so each is freed, even though they name the same file.
    PlatLibFree(bare);
    PlatLibFree(windowsPath);
    ASSERT_EQ(chdir(old), 0);
}

// The file exists and can be read, so the null result is about its contents and not about a
// missing name.
TEST(PlatformLibraries, AFileThatIsNotALibraryDoesNotLoad) {
    tk_test::PlatformTempDir dir;
    std::string path = dir.Write("BROKEN.DLL", "not a library");
    EXPECT_EQ(PlatLibLoad(path.c_str()), nullptr);
}

}  // namespace

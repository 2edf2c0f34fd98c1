// The purse library loader, for real: MERUPAGO.INI names a shared library, which is loaded,
// resolved, called and unloaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/mpb_fixture.h"
#include "config/purse_library.h"
#include "tornikel.h"

namespace tk_test {
namespace {

using PurseLibrary = MpbFixture;

// True while the shared library at `path` is loaded in this process.
bool LoadedInProcess(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

// The same absolute path, `length` characters long: extra slashes in front name the same file.
std::string SlashesBefore(const std::string& path, size_t length) {
    return std::string(length > path.size() ? length - path.size() : 0, '/') + path;
}

TEST_F(PurseLibrary, ALibraryThatIsNotAvailableGivesMinus211AndModeZero) {
    struct Case {
        const char* what;
        std::string ini;  // "" : no MERUPAGO.INI at all
    } cases[] = {
        {"no MERUPAGO.INI", ""},
        {"no MPB section", "[Other]\r\nDriver32=" + kMpbSim + "\r\n"},
        {"empty Driver32", "[MPB]\r\nDriver32=\r\n"},
        {"blank Driver32", "[MPB]\r\nDriver32=   \r\n"},
        {"a library that does not exist", "[MPB]\r\nDriver32=" + dir_.Path("none.so") + "\r\n"},
        {"a file that is no library", "[MPB]\r\nDriver32=" + dir_.Path("MERUPAGO.INI") + "\r\n"},
        {"a name longer than 259 characters whose cut names the stand-in",
         "[MPB]\r\nDriver32=" + SlashesBefore(kMpbSim, 259) + "x\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir_.Path("MERUPAGO.INI"));
        if (!c.ini.empty()) dir_.Write("MERUPAGO.INI", c.ini);
        char buffer[21] = "untouched";
        EXPECT_EQ(MpbReadParameter('L', 0, 20, buffer), PP_ERR_NO_PURSE_LIBRARY);
        EXPECT_STREQ(buffer, "untouched");
        EXPECT_EQ(MpbGetMode(), 0);
        EXPECT_FALSE(PurseLibraryLoaded());
        EXPECT_EQ(PurseLibraryFunction(MPB_READ_PARAMETER), nullptr);
    }
}

TEST_F(PurseLibrary, ANameOfTheLongestLengthIsLoaded) {
    UseLibrary(SlashesBefore(kMpbSim, 259));
    Params("mode 1\n");
    EXPECT_EQ(MpbGetMode(), 1);
    EXPECT_TRUE(PurseLibraryLoaded());
}

TEST_F(PurseLibrary, TheStandInIsLoadedThroughMerupagoIniAndServesItsRecords) {
    UseLibrary(kMpbSim);
    Params("mode 1\nL 0 LST\\x01\\x02\n");
    char buffer[21] = {};
    ASSERT_EQ(MpbReadParameter('L', 0, 20, buffer), 0);
    EXPECT_STREQ(buffer, "LST\x01\x02");
    EXPECT_EQ(MpbGetMode(), 1);
    EXPECT_TRUE(PurseLibraryLoaded());
    EXPECT_TRUE(LoadedInProcess(kMpbSim));
    // All eighteen names are resolved and kept: the library's own entry points.
    void* handle = dlopen(kMpbSim.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    for (int f = 0; f < MPB_FUNCTION_COUNT; ++f) {
        const MpbFunction function = static_cast<MpbFunction>(f);
        const char* name = PurseLibraryFunctionName(function);
        EXPECT_NE(PurseLibraryFunction(function), nullptr) << name;
        EXPECT_EQ(reinterpret_cast<void*>(PurseLibraryFunction(function)), dlsym(handle, name))
            << name;
    }
    dlclose(handle);
    // The library's own code for a record it does not have comes back unchanged.
    EXPECT_EQ(MpbReadParameter('N', 9, 70, buffer), -220);
}

TEST_F(PurseLibrary, TheEighteenNamesAreTheLibrarysExports) {
    const char* expected[] = {
        "MPB_iWriteParameter",  "MPB_iReadParameter",   "MPB_iClearParameters",
        "MPB_iGetMode",         "MPB_iReadParamOper",   "MPB_iChangeParamOper",
        "MPB_iBlackListClear",  "MPB_iBlackListInsert", "MPB_iBlackListRemove",
        "MPB_iBlackListSearch", "MPB_iBlackListInfo",   "MPB_iBatchClear",
        "MPB_iBatchStore",      "MPB_iBatchRetrieve",   "MPB_iBatchInfo",
        "MPB_iBatchNextTrNo",   "MPB_iBatchClose",      "MPB_iBatchOpen",
    };
    static_assert(sizeof expected / sizeof expected[0] == MPB_FUNCTION_COUNT);
    for (int f = 0; f < MPB_FUNCTION_COUNT; ++f) {
        EXPECT_STREQ(PurseLibraryFunctionName(static_cast<MpbFunction>(f)), expected[f]);
    }
    EXPECT_EQ(PurseLibraryFunctionName(MPB_FUNCTION_COUNT), nullptr);
}

TEST_F(PurseLibrary, ALibraryLackingTheReadFunctionGivesMinus212AndKeepsTheOthers) {
    UseLibrary(kMpbLacking);
    char buffer[21] = "untouched";
    EXPECT_EQ(MpbReadParameter('L', 0, 20, buffer), PP_ERR_NO_LIBRARY_FUNCTION);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_TRUE(PurseLibraryLoaded());  // a missing name is not an error
    EXPECT_EQ(MpbGetMode(), 7);
    EXPECT_EQ(PurseLibraryFunction(MPB_READ_PARAMETER), nullptr);
    EXPECT_NE(PurseLibraryFunction(MPB_BATCH_OPEN), nullptr);
    EXPECT_NE(PurseLibraryFunction(MPB_BATCH_CLOSE), nullptr);
    EXPECT_EQ(PurseLibraryFunction(MPB_BLACKLIST_SEARCH), nullptr);
}

TEST_F(PurseLibrary, AMissingGetModeGivesZero) {
    // The stand-in under a name that resolves nothing of the library: a plain system library.
    UseLibrary("libm.so.6");
    EXPECT_EQ(MpbGetMode(), 0);
    EXPECT_TRUE(PurseLibraryLoaded());
    char buffer[8];
    EXPECT_EQ(MpbReadParameter('T', 0, 6, buffer), PP_ERR_NO_LIBRARY_FUNCTION);
}

TEST_F(PurseLibrary, ALibraryThatCouldNotBeLoadedIsTriedAgainAtTheNextUse) {
    const std::string later = dir_.Path("libmpb-later.so");
    UseLibrary(later);
    Params("T 0 TRN07\n");
    char buffer[7] = {};
    EXPECT_EQ(MpbReadParameter('T', 0, 6, buffer), PP_ERR_NO_PURSE_LIBRARY);
    EXPECT_EQ(MpbGetMode(), 0);
    std::filesystem::copy_file(kMpbSim, later);
    ASSERT_EQ(MpbReadParameter('T', 0, 6, buffer), 0);
    EXPECT_STREQ(buffer, "TRN07");

    // An empty name is read again at every use too.
    PurseLibraryUnload();
    UseLibrary("");
    EXPECT_EQ(MpbReadParameter('T', 0, 6, buffer), PP_ERR_NO_PURSE_LIBRARY);
    UseLibrary(later);
    EXPECT_EQ(MpbReadParameter('T', 0, 6, buffer), 0);
}

TEST_F(PurseLibrary, TheLoadedLibraryIsHeldUntilItIsUnloaded) {
    UseLibrary(kMpbSim);
    Params("mode 4\n");
    EXPECT_EQ(MpbGetMode(), 4);
    // Another name in MERUPAGO.INI counts only after the unload.
    UseLibrary(kMpbLacking);
    EXPECT_EQ(MpbGetMode(), 4);
    EXPECT_TRUE(LoadedInProcess(kMpbSim));

    PurseLibraryUnload();
    EXPECT_FALSE(PurseLibraryLoaded());
    EXPECT_FALSE(LoadedInProcess(kMpbSim));
    EXPECT_EQ(MpbGetMode(), 7);
    EXPECT_TRUE(LoadedInProcess(kMpbLacking));
    PurseLibraryUnload();
    EXPECT_FALSE(LoadedInProcess(kMpbLacking));
    PurseLibraryUnload();  // nothing loaded: nothing to do
    EXPECT_FALSE(PurseLibraryLoaded());
}

TEST_F(PurseLibrary, PurseLibraryLoadReportsWhetherTheLibraryIsLoaded) {
    EXPECT_FALSE(PurseLibraryLoad());
    UseLibrary(kMpbSim);
    EXPECT_TRUE(PurseLibraryLoad());
    EXPECT_TRUE(PurseLibraryLoad());
    EXPECT_TRUE(PurseLibraryLoaded());
}

}  // namespace
}  // namespace tk_test

// The library through the serial driver library with the simulated PIN pad inside it
// ("General"/"HwLib" = libsimhwlib.so).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "testing/sim_pad.h"
#include "tornikel.h"
#include "support/read_file.h"

namespace {

const char kHwLib[] = TK_BINARY_DIR "/sim/libsimhwlib.so";

// A temporary directory with PPTUKO.INI naming the driver library, and the scenario and
// screen log files the library's pad uses.
class HwLibPad {
   public:
    explicit HwLibPad(const std::string& scenario, const std::string& config = "1CHIP") {
        pad_.deviceConfig(config).ini("General", "HwLib", kHwLib);
        const std::string path = pad_.dir() + "/scenario.txt";
        std::ofstream(path) << scenario;
        // The pad on its virtual clock: the scenario times count the host's waiting.
        setenv("TORNIKEL_SIM_CLOCK", "virtual", 1);
        setenv("TORNIKEL_SIM_SCENARIO", path.c_str(), 1);
        setenv("TORNIKEL_SIM_SCREEN_LOG", (pad_.dir() + "/screens.txt").c_str(), 1);
    }
    ~HwLibPad() {
        unsetenv("TORNIKEL_SIM_SCENARIO");
        unsetenv("TORNIKEL_SIM_CLOCK");
        unsetenv("TORNIKEL_SIM_SCREEN_LOG");
    }
    std::string screens() const { return support::ReadFile(pad_.dir() + "/screens.txt"); }

   private:
    sim::SimPad pad_;  // temporary directory and PPTUKO.INI; its own pad stays unused
};

TEST(LibraryWithHwLibPad, MainCallsWorkThroughTheDriverLibrary) {
    HwLibPad pad("id 0206061CHIPV2\nat 0 key 5\nat 0 text 4321\n");
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_STREQ(PP_pszIdentification(), "0206061CHIPV2");
    EXPECT_EQ(PP_iDisplay("OLA\rMUNDO"), PP_OK);
    EXPECT_EQ(PP_iWaitKey(10, nullptr), 53);
    char text[PP_STRING_MAX + 1];
    EXPECT_EQ(PP_iGetString("CODIGO", 8, 30, 0, nullptr, text), PP_OK);
    EXPECT_STREQ(text, "4321");
    EXPECT_EQ(PP_iClose(), PP_OK);
    const std::string screens = pad.screens();
    EXPECT_NE(screens.find("|OLA             |MUNDO           |"), std::string::npos) << screens;
    EXPECT_NE(screens.find("|CODIGO          |4321            |"), std::string::npos) << screens;
}

TEST(LibraryWithHwLibPad, PadKeepsItsSpeedAcrossTheLibrarysReloads) {
    // Probing loads and unloads the driver library at every attempt; the pad answers only at
    // 9600 until the speed change moves it to 19200.
    HwLibPad pad("id 0206061CHIPV2\nspeeds 9600\n", "1E");
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_STREQ(PP_pszIdentification(), "0206061CHIPV2");
    EXPECT_EQ(PP_iDisplay("X"), PP_OK);
    PP_iClose();
}

TEST(LibraryWithHwLibPad, PadsOwnTimeoutReachesTheHost) {
    HwLibPad pad("id 0001011CHIP\n", "1E");
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_EQ(PP_iWaitKey(2, nullptr), PP_ERR_TIMEOUT);
    char text[PP_STRING_MAX + 1];
    EXPECT_EQ(PP_iGetString(nullptr, 4, 2, 1, nullptr, text), PP_ERR_CANCELLED);
    PP_iClose();
}

TEST(LibraryWithHwLibPad, ASilentPadGivesCommError) {
    HwLibPad pad("fault silent always\n");
    EXPECT_EQ(PP_iOpen(), PP_ERR_COMM);
}

}  // namespace

TEST(LibraryWithHwLibPadRealTime, ScenarioTimesAreRealTimeByDefault) {
    // Without TORNIKEL_SIM_CLOCK the pad keeps real time: a key scripted at 600 ms comes no
    // sooner than 600 ms after the first open. The host keeps real time too, as a host program
    // does (the fixture is only the temporary directory and PPTUKO.INI here).
    sim::SimPad dir;
    dir.ini("General", "HwLib", kHwLib);
    PlatSetClock(nullptr);
    const std::string path = dir.dir() + "/scenario-real-time.txt";
    std::ofstream(path) << "id 0206061CHIPV2\nat 600 key 7\n";
    unsetenv("TORNIKEL_SIM_CLOCK");
    setenv("TORNIKEL_SIM_SCENARIO", path.c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_EQ(PP_iWaitKey(10, nullptr), '7');
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(PP_iClose(), PP_OK);
    unsetenv("TORNIKEL_SIM_SCENARIO");
    EXPECT_GE(waited, std::chrono::milliseconds(600));
}

// pinpad-sim set up by its command-line options alone (no scenario file), on a pseudo-terminal
// in real time, driven by the library through the native serial back end: the identification,
// the speeds it answers at, the speed change it refuses, scripted keys and texts, its own
// time-out, and output paced at the line speed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "launch/pinpad_process.h"
#include "support/temp_config.h"
#include "tornikel.h"
#include "support/read_file.h"

namespace {

const char kPinPadSim[] = TK_BINARY_DIR "/sim/pinpad-sim";

// pinpad-sim started with `options`, linked into a temporary working directory whose
// PPTUKO.INI names the link as COM1 and sets the device configuration.
class OptionsPad {
   public:
    OptionsPad(const std::string& deviceConfig, std::vector<std::string> options) {
        link_ = config_.Dir() + "/ttyPAD";
        config_.Write("[PinPad]\r\nConfig=" + deviceConfig + "\r\n[Ports]\r\nCOM1=" + link_ +
                      "\r\n");
        ConfigResetFileNameForTests();
        options.insert(options.end(), {"--link", link_, "--screen-log", Screens()});
        std::string error;
        started_ = process_.start(kPinPadSim, options, &error);
        EXPECT_TRUE(started_) << error;
    }
    ~OptionsPad() {
        process_.stop();
        ConfigResetFileNameForTests();
    }
    OptionsPad(const OptionsPad&) = delete;
    OptionsPad& operator=(const OptionsPad&) = delete;

    bool started() const { return started_; }
    int stop() { return process_.stop(); }
    std::string Screens() const { return config_.Dir() + "/screens.txt"; }
    std::string ScreenLog() const { return support::ReadFile(Screens()); }

   private:
    tk_test::TempConfig config_{""};
    sim::PinPadProcess process_;
    std::string link_;
    bool started_ = false;
};

TEST(PinPadSimOptions, IdentificationSpeedKeysAndTextsComeFromTheOptions) {
    OptionsPad pad("1E", {"--id", "0011201E", "--speeds", "9600", "--key", "0:5", "--text", "0:777",
                          "--pace"});
    ASSERT_TRUE(pad.started());
    // The pad answers only at 9600 bit/s; the library finds it there and moves it to 19200.
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_STREQ(PP_pszIdentification(), "0011201E");
    EXPECT_EQ(PP_iDisplay("OPCOES\rSEM ROTEIRO"), PP_OK);
    EXPECT_EQ(PP_iWaitKey(5, nullptr), 53);
    char text[PP_STRING_MAX + 1] = "junk";
    EXPECT_EQ(PP_iGetString("CODIGO", 6, 10, 0, nullptr, text), PP_OK);
    EXPECT_STREQ(text, "777");
    EXPECT_EQ(PP_iClose(), PP_OK);
    EXPECT_EQ(pad.stop(), 0);
    const std::string shown = pad.ScreenLog();
    EXPECT_NE(shown.find("|OPCOES          |SEM ROTEIRO     |"), std::string::npos) << shown;
    EXPECT_NE(shown.find("|CODIGO          |777             |"), std::string::npos) << shown;
}

TEST(PinPadSimOptions, ARefusedSpeedChangeAndThePadsOwnTimeOut) {
    OptionsPad pad(
        "1E", {"--id", "0206061V2", "--speeds", "9600", "--refuse-speed-change", "--timeout", "0"});
    ASSERT_TRUE(pad.started());
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_STREQ(PP_pszIdentification(), "") << "used at 9600 without identification";
    EXPECT_EQ(PP_iWaitKey(30, nullptr), PP_ERR_TIMEOUT);
    EXPECT_EQ(PP_iClose(), PP_OK);
}

}  // namespace

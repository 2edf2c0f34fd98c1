// The library against pinpad-sim on a pseudo-terminal, through the native serial back end and
// in real time: a short session.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/config.h"
#include "launch/pinpad_process.h"
#include "tornikel.h"

namespace {

const char kPinPadSim[] = TK_BINARY_DIR "/sim/pinpad-sim";

std::string ReadFile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(LibraryWithPtyPad, ShortSessionOverAPseudoTerminal) {
    std::string dir = (std::filesystem::temp_directory_path() / "ptypad-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string screens = dir + "/screens.txt";
    std::ofstream(dir + "/scenario.txt") << "id 0206061CHIPV2\nat 0 key 7\nat 0 text 2468\n";

    sim::PinPadProcess pad;
    std::string error;
    ASSERT_TRUE(pad.start(
        kPinPadSim,
        {"--scenario", dir + "/scenario.txt", "--screen-log", screens, "--link", dir + "/ttyPAD"},
        &error))
        << error;
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/ttyPAD"));
    std::ofstream(dir + "/PPTUKO.INI")
        << "[PinPad]\r\nConfig=1CHIP\r\n[Ports]\r\nCOM1=" << dir << "/ttyPAD\r\n";

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ConfigResetFileNameForTests();

    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_STREQ(PP_pszIdentification(), "0206061CHIPV2");
    EXPECT_EQ(PP_iDisplay("TERMINAL\rPSEUDO"), PP_OK);
    EXPECT_EQ(PP_iWaitKey(5, nullptr), 55);
    char text[PP_STRING_MAX + 1];
    EXPECT_EQ(PP_iGetString(nullptr, 6, 10, 0, nullptr, text), PP_OK);
    EXPECT_STREQ(text, "2468");
    EXPECT_EQ(PP_iClose(), PP_OK);

    EXPECT_EQ(pad.stop(), 0);
    const std::string shown = ReadFile(screens);
    EXPECT_NE(shown.find("|TERMINAL        |PSEUDO          |"), std::string::npos) << shown;
    EXPECT_FALSE(std::filesystem::exists(dir + "/ttyPAD"));

    ASSERT_EQ(chdir(cwd), 0);
    std::filesystem::remove_all(dir);
}

}  // namespace

// pinpad-sim's command line: help, and refusal of bad options and bad scenarios.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/pin_block.h"
#include "core/virtual_card.h"
#include "support/temp_dir.h"

namespace {

// Runs the built pinpad-sim as a child process and judges it by its exit status and what it
// prints: 0 for help and for a computed PIN block, 2 for a refused option or scenario. Scenario
// files are written to a temporary directory, and expected PIN blocks are computed in the test's
// own process.
const std::string kPinPadSim = TK_BINARY_DIR "/sim/pinpad-sim";

// Runs a command line; returns its exit status and, in *output, what it printed.
int RunCommand(const std::string& command, std::string* output) {
    // Standard error is joined to standard output so that refusal messages are caught too. The
    // text is appended to *output, so each caller passes a fresh string.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return -1;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
    const int status = pclose(p);
    // A child ended by a signal gives -1, so a crash can't pass for an expected 0 or 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PinPadSimCommandLine, HelpDescribesTheOptionsAndTheScenarioFormat) {
    std::string out;
    EXPECT_EQ(RunCommand(kPinPadSim + " --help", &out), 0);
    for (const char* text :
         {"--link PATH", "--scenario FILE", "--speeds LIST", "--key T:K", "--text T:TEXT", "--pace",
          "--screen-log FILE", "--exit-after-close", "--pin-block PIN:ACCOUNT:WORKINGKEY:K",
          "at T key K", "fault NAME", "master-key K HEX", "after \"TEXT\" T EVENT"}) {
        EXPECT_NE(out.find(text), std::string::npos) << text;
    }
}

TEST(PinPadSimCommandLine, BadOptionsAndScenariosAreRefused) {
    const tk_test::TempDir temp("simcli");
    // Without a directory the paths below would start at the root, so the test stops here.
    ASSERT_FALSE(temp.Dir().empty());
    const std::string dir = temp.Dir();
    temp.Write("bad.txt", "id X\nat 10 key Q\n");
    struct Case {
        std::string args;
        const char* message;
    } cases[] = {
        {"--bogus", "pinpad-sim: unknown option --bogus"},
        {"--key 100", "pinpad-sim: --key needs T:VALUE"},
        {"--scenario " + dir + "/bad.txt", "pinpad-sim: line 2: unknown key 'Q'"},
        {"--scenario " + dir + "/missing.txt", "pinpad-sim: cannot read"},
        {"--speeds 19200,x", "pinpad-sim: options: line 1: bad speed 'x'"},
        {"--pin-block 1234:4000001234562:0123", "pinpad-sim: --pin-block needs"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(RunCommand(kPinPadSim + " " + c.args, &out), 2) << c.args;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

TEST(PinPadSimCommandLine, PinBlockPrintsWhatThePadSendsUnderTheScenariosMasterKey) {
    const tk_test::TempDir temp("simcli");
    ASSERT_FALSE(temp.Dir().empty());
    const std::string dir = temp.Dir();
    temp.Write("keys.txt", "master-key 3 00112233445566778899AABBCCDDEEFF\n");
    // The newline is part of the expected text because the whole output is compared, not searched.
    // Anything extra the program printed, even on standard error, would fail the test.
    const auto block = [](const char* masterKey) {
        return sim::BytesHex(sim::OnlinePinBlock("1234", "4000001234562",
                                                 sim::HexBytes("0123456789ABCDEF"),
                                                 sim::HexBytes(masterKey))) +
               "\n";
    };
    // Both cases ask for key 3. With the scenario file its value replaces the pad's own; without
    // it the block must come from the key the pad starts with.
    struct Case {
        std::string args;
        std::string printed;
    } cases[] = {
        {"--scenario " + dir + "/keys.txt --pin-block 1234:4000001234562:0123456789ABCDEF:3",
         block("00112233445566778899AABBCCDDEEFF")},
        {"--pin-block 1234:4000001234562:0123456789ABCDEF:3",
         block("0123456789ABCDEFFEDCBA9876543210")},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(RunCommand(kPinPadSim + " " + c.args, &out), 0) << c.args;
        EXPECT_EQ(out, c.printed) << c.args;
    }
}

}  // namespace

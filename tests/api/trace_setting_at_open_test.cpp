// The trace setting as PP_iOpen reads it, seen through a traced card exchange against the
// simulated PIN pad: the name comes from the configuration file that is current before the
// open locates .\PPTUKO.INI; a file that cannot be written harms no call; no name, no file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/trace.h"
#include "core/virtual_card.h"
#include "testing/sim_pad.h"
#include "tornikel.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

using sim::HexBytes;

namespace {

const char kSelect[] = "00A4040007A000000003101000";
const char kSelectAnswer[] = "6F0B8407A0000000031010A5009000";

using support::ReadFile;

// A simulated pad with a card in slot 0 that answers SELECT (a well-formed FCI, so that the
// masked dump of the customer card shows it as it is), in a working directory holding
// .\PPTUKO.INI, and a second directory where the bare name "PPTUKO.INI" is found.
class TracedPad {
   public:
    TracedPad() {
        bareDir_ = bareTemp_.Dir();
        setenv("TORNIKEL_INI_DIR", bareDir_.c_str(), 1);
        auto card = std::make_shared<sim::ScriptedCard>(HexBytes("3B6500009C11010103"));
        card->on(kSelect, kSelectAnswer);
        pad.device().setCard(0, card);
    }
    ~TracedPad() {
        TraceSetFileName("");
        unsetenv("TORNIKEL_INI_DIR");
    }
    TracedPad(const TracedPad&) = delete;
    TracedPad& operator=(const TracedPad&) = delete;

    void WriteBareIni(const std::string& text) const {
        std::ofstream(bareDir_ + "/PPTUKO.INI", std::ios::binary) << text;
    }

    // Powers the card and sends SELECT; returns the result and checks the answer.
    int16_t Exchange() {
        const int16_t power = PP_iSCPower(0, PP_POWER_ON);
        if (power != PP_OK) return power;
        const std::vector<uint8_t> command = HexBytes(kSelect);
        uint8_t answer[PP_SC_ANSWER_SIZE];
        int16_t length = -1;
        const int16_t r = PP_iSCTransmit(0, static_cast<int16_t>(command.size()), command.data(),
                                         &length, answer);
        if (r == PP_OK) {
            EXPECT_EQ(sim::BytesHex(std::vector<uint8_t>(answer, answer + length)), kSelectAnswer);
        }
        return r;
    }

    sim::SimPad pad;
    tk_test::TempDir bareTemp_{"tk-bare-ini"};  // removed before the pad goes
    std::string bareDir_;
};

const char kExchangeTrace[] =
    "\n\nEXCHANGE (0)\nCmd >> 00 A4 04 00 07 A0 00 00 00 03 10 10 00\n"
    "Rsp >> 6F 0B 84 07 A0 00 00 00 03 10 10 A5 00 90 00";

TEST(TraceSettingAtOpen, TheFirstOpenTracesByTheFileCurrentBeforeItFindsTheLocalOne) {
    TracedPad t;
    const std::string bareLog = t.bareDir_ + "/bare.log";
    const std::string localLog = t.pad.dir() + "/local.log";
    t.WriteBareIni("[Debug]\r\nFileName=" + bareLog + "\r\n[PinPad]\r\nConfig=1CHIP\r\n");
    t.pad.ini("Debug", "FileName", localLog);

    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_STREQ(TraceFileName(), bareLog.c_str());
    ASSERT_EQ(t.Exchange(), PP_OK);
    EXPECT_EQ(ReadFile(bareLog), kExchangeTrace);
    ASSERT_EQ(PP_iClose(), PP_OK);

    // The first open chose .\PPTUKO.INI for good: the next one reads its name there.
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_STREQ(TraceFileName(), localLog.c_str());
    ASSERT_EQ(t.Exchange(), PP_OK);
    EXPECT_EQ(ReadFile(localLog), kExchangeTrace);
    EXPECT_EQ(ReadFile(bareLog), kExchangeTrace) << "nothing more in the first file";
}

TEST(TraceSettingAtOpen, AFileInAMissingDirectoryHarmsNoCall) {
    TracedPad t;
    const std::string missing = t.pad.dir() + "/missing";
    t.WriteBareIni("[Debug]\r\nFileName=" + missing + "/dir/trace.log\r\n");
    t.pad.ini("Debug", "FileName", missing + "/dir/trace.log");
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        ASSERT_EQ(PP_iOpen(), PP_OK);
        EXPECT_EQ(t.Exchange(), PP_OK);
        EXPECT_EQ(PP_iDisplay("SEM TRACE"), PP_OK);
        EXPECT_EQ(PP_iClose(), PP_OK);
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(TraceSettingAtOpen, WithoutAFileNameNoFileIsCreated) {
    TracedPad t;
    t.WriteBareIni("[PinPad]\r\nConfig=1CHIP\r\n");
    t.pad.ini("Debug", "FileName", "");
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_STREQ(TraceFileName(), "");
    EXPECT_EQ(t.Exchange(), PP_OK);
    EXPECT_EQ(PP_iClose(), PP_OK);
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(t.pad.dir())) {
        files.push_back(e.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{"PPTUKO.INI"});
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.bareDir_),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace

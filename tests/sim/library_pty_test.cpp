// The library against pinpad-sim on a pseudo-terminal, through the native serial back end and
// in real time: a short session, and the card exports (swipe, card request in both forms, PIN
// entry, chip card commands in binary card-data mode).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/pin_block.h"
#include "core/virtual_card.h"
#include "launch/pinpad_process.h"
#include "tornikel.h"
#include "support/read_file.h"

using sim::BytesHex;
using sim::HexBytes;

namespace {

const char kPinPadSim[] = TK_BINARY_DIR "/sim/pinpad-sim";

using support::ReadFile;

// pinpad-sim with a scenario in a temporary directory that holds PPTUKO.INI (COM1 = the
// terminal) and is the current directory while the object lives.
class PtyPad {
   public:
    explicit PtyPad(const std::string& scenario) {
        dir_ = (std::filesystem::temp_directory_path() / "ptypad-XXXXXX").string();
        if (mkdtemp(dir_.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp";
            return;
        }
        std::ofstream(dir_ + "/scenario.txt") << scenario;
        std::string error;
        started_ = pad_.start(kPinPadSim,
                              {"--scenario", dir_ + "/scenario.txt", "--screen-log", screens(),
                               "--link", dir_ + "/ttyPAD"},
                              &error);
        EXPECT_TRUE(started_) << error;
        std::ofstream(dir_ + "/PPTUKO.INI")
            << "[PinPad]\r\nConfig=1CHIP\r\n[Ports]\r\nCOM1=" << dir_ << "/ttyPAD\r\n";
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) != nullptr) cwd_ = cwd;
        EXPECT_EQ(chdir(dir_.c_str()), 0);
        ConfigResetFileNameForTests();
    }
    ~PtyPad() {
        pad_.stop();
        if (!cwd_.empty() && chdir(cwd_.c_str()) != 0) ADD_FAILURE() << "chdir back";
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    PtyPad(const PtyPad&) = delete;
    PtyPad& operator=(const PtyPad&) = delete;

    bool started() const { return started_; }
    const std::string& dir() const { return dir_; }
    std::string screens() const { return dir_ + "/screens.txt"; }
    // Stops the pad (which writes its screen history) and returns its exit status.
    int stop() { return pad_.stop(); }

   private:
    std::string dir_, cwd_;
    sim::PinPadProcess pad_;
    bool started_ = false;
};

TEST(LibraryWithPtyPad, ShortSessionOverAPseudoTerminal) {
    PtyPad pad("id 0206061CHIPV2\nat 0 key 7\nat 0 text 2468\n");
    ASSERT_TRUE(pad.started());
    EXPECT_TRUE(std::filesystem::is_symlink(pad.dir() + "/ttyPAD"));

    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_STREQ(PP_pszIdentification(), "0206061CHIPV2");
    EXPECT_EQ(PP_iDisplay("TERMINAL\rPSEUDO"), PP_OK);
    EXPECT_EQ(PP_iWaitKey(5, nullptr), 55);
    char text[PP_STRING_MAX + 1];
    EXPECT_EQ(PP_iGetString(nullptr, 6, 10, 0, nullptr, text), PP_OK);
    EXPECT_STREQ(text, "2468");
    EXPECT_EQ(PP_iClose(), PP_OK);

    EXPECT_EQ(pad.stop(), 0);
    const std::string shown = ReadFile(pad.screens());
    EXPECT_NE(shown.find("|TERMINAL        |PSEUDO          |"), std::string::npos) << shown;
    EXPECT_FALSE(std::filesystem::exists(pad.dir() + "/ttyPAD"));
}

// A magnetic card with service code 101 (accepted) and one with 201 (a chip card under the
// built-in BIN range of PANs beginning with 4).
const char kTrack2[] = "4761739001010010=25121010000012300000";
const char kTrack1[] = "B4761739001010010^SILVA/JOAO^25121010000012300000";
const char kChipTrack2[] = "4761739001010028=25122010000045600000";
const char kChipTrack1[] = "B4761739001010028^SOUZA/MARIA^25122010000045600000";
const char kMasterKey[] = "00112233445566778899AABBCCDDEEFF";
const char kWorkingKey[] = "0123456789ABCDEF";
const char kPse[] = "00A404000E315041592E5359532E444446303100";
const char kPseFci[] = "6F1A840E315041592E5359532E4444463031A5088801015F2D027074";

std::string Swipe(const char* track2, const char* track1) {
    return std::string(track2) + "|" + track1 + "|00|00|";
}

// A record of 256 bytes (template 70 with a long tag 9F1F): its answer takes two binary frames.
std::string LongRecordHex() {
    std::string hex = "7081FD9F1F81F9";
    for (int i = 0; i < 249; ++i) hex += BytesHex({static_cast<uint8_t>('0' + i % 10)});
    return hex;
}

std::string Transmit(const std::string& commandHex, int16_t slot = 0) {
    const std::vector<uint8_t> command = HexBytes(commandHex);
    uint8_t answer[PP_SC_ANSWER_SIZE];
    int16_t length = -1;
    const int16_t r =
        PP_iSCTransmit(slot, static_cast<int16_t>(command.size()), command.data(), &length, answer);
    if (r != PP_OK) return "error " + std::to_string(r);
    return BytesHex(std::vector<uint8_t>(answer, answer + length));
}

// The outputs of a card request, and guard bytes after the record.
struct CardCall {
    char track1[PP_TRACK1_SIZE], track2[PP_TRACK2_SIZE], pan[PP_PAN_SIZE], name[PP_NAME_SIZE],
        track1Data[PP_TRACK1_DATA_SIZE];
    alignas(8) uint8_t record[sizeof(CardRequest) + 16];

    // Fills a record of either form at the start of `record`; the rest stays 0xA5.
    template <typename Record>
    Record* prepare() {
        std::memset(record, 0xA5, sizeof record);
        Record r;
        std::memset(&r, 0, sizeof r);
        r.wSize = sizeof(Record);
        r.iTimeout = 20;
        r.pfnAbort = nullptr;
        r.wMode = PP_MODE_ANY;
        r.pszDate = "20260101";
        r.pszTrack1 = track1;
        r.pszTrack2 = track2;
        r.pszPan = pan;
        r.pszName = name;
        r.pszTrack1Data = track1Data;
        r.wCardType = 0xFFFF;
        std::memcpy(record, &r, sizeof r);
        return reinterpret_cast<Record*>(record);
    }
    bool untouchedAfter(size_t size) const {
        for (size_t i = size; i < sizeof record; ++i) {
            if (record[i] != 0xA5) return false;
        }
        return true;
    }
};

// PP_iGetPIN with a record of either form for the account 4761739001010010 under master key 3;
// the block the library wrote is left in `block`.
template <typename Record>
int16_t GetPin(const char* message, std::string* block) {
    char out[PP_PIN_BLOCK_LEN + 1] = {};
    Record r{};
    r.wSize = sizeof r;
    r.iTimeout = 20;
    r.pszMessage = message;
    r.pszAccount = "4761739001010010";
    r.wMasterKey = 3;
    r.pszWorkingKey = kWorkingKey;
    r.pszPinBlock = out;
    const int16_t rc = PP_iGetPIN(reinterpret_cast<PinRequest*>(&r));
    *block = out;
    return rc;
}

TEST(LibraryWithPtyPad, SwipeCardRequestPinAndChipCommandsOverAPseudoTerminal) {
    const std::string longRecord = LongRecordHex();
    std::ostringstream scenario;
    scenario << "id 0206061CHIPV2\n"
             << "master-key 3 " << kMasterKey << "\n"
             << "card 0 on " << kPse << " " << kPseFci << "9000\n"
             << "card 0 on 00B2010C00 " << longRecord << "9000\n"
             << "card 0 on 00DA0000C8* 9000\n"
             << "card 0 out\n"
             << "after \"DESLIZE O CARTAO\" 200 swipe " << Swipe(kTrack2, kTrack1) << "\n"
             << "after \"passe o cartao\" 200 swipe " << Swipe(kChipTrack2, kChipTrack1) << "\n"
             << "after \"Cartao com chip\" 200 swipe " << Swipe(kTrack2, kTrack1) << "\n"
             << "after \"passe o cartao\" 200 swipe " << Swipe(kTrack2, kTrack1) << "\n"
             << "at 0 text 1234\n"
             << "at 0 text 1234\n"
             << "after \"INSIRA O CHIP\" 100 insert 0\n";
    PtyPad pad(scenario.str());
    ASSERT_TRUE(pad.started());
    ASSERT_EQ(PP_iOpen(), PP_OK);

    // A swipe, read with the magnetic reader's exports.
    ASSERT_EQ(PP_iDisplay("DESLIZE O CARTAO"), PP_OK);
    ASSERT_EQ(PP_iMagCardWait(10, nullptr), PP_OK);
    char track[PP_TRACK1_SIZE];
    EXPECT_EQ(PP_iMagCardRead(PP_TRACK_2, sizeof track, track), PP_OK);
    EXPECT_STREQ(track, kTrack2);
    EXPECT_EQ(PP_iMagCardRead(PP_TRACK_1, sizeof track, track), PP_OK);
    EXPECT_STREQ(track, kTrack1);

    // The card request in the natural form: the chip card's swipe is refused, the next one read.
    {
        CardCall call;
        CardRequest* r = call.prepare<CardRequest>();
        ASSERT_EQ(PP_iGetCard(r), PP_OK);
        EXPECT_EQ(r->wCardType, PP_CARD_MAGNETIC);
        EXPECT_EQ(r->wCvmFlags, 0);
        EXPECT_EQ(r->wAppCode, 0);
        EXPECT_STREQ(call.pan, "4761739001010010");
        EXPECT_STREQ(call.name, "SILVA/JOAO");
        EXPECT_STREQ(call.track1, kTrack1);
        EXPECT_STREQ(call.track2, kTrack2);
        EXPECT_TRUE(call.untouchedAfter(sizeof(CardRequest)));
    }
    // The packed form: the result fields at their packed offsets, nothing after the record.
    {
        CardCall call;
        CardRequestPacked* r = call.prepare<CardRequestPacked>();
        ASSERT_EQ(PP_iGetCard(reinterpret_cast<CardRequest*>(r)), PP_OK);
        uint16_t cardType;
        std::memcpy(&cardType, call.record + offsetof(CardRequestPacked, wCardType),
                    sizeof cardType);
        EXPECT_EQ(cardType, PP_CARD_MAGNETIC);
        EXPECT_EQ(r->wMode, PP_MODE_ANY);
        EXPECT_STREQ(call.pan, "4761739001010010");
        EXPECT_STREQ(call.name, "SILVA/JOAO");
        EXPECT_STREQ(call.track2, kTrack2);
        EXPECT_TRUE(call.untouchedAfter(sizeof(CardRequestPacked)));
    }

    // Online PIN in both record forms: the block the pad forms under master key 3.
    const std::string expectedBlock = BytesHex(sim::OnlinePinBlock(
        "1234", "4761739001010010", HexBytes(kWorkingKey), HexBytes(kMasterKey)));
    {
        std::string block;
        ASSERT_EQ(GetPin<PinRequest>("VALOR 10,00\rSENHA:", &block), PP_OK);
        EXPECT_EQ(block, expectedBlock);
    }
    {
        std::string block;
        ASSERT_EQ(GetPin<PinRequestShort>("SENHA:", &block), PP_OK);
        EXPECT_EQ(block, expectedBlock);
    }

    // A chip card goes into slot 0 when the host asks for it; commands in binary card-data
    // mode: a command of 200 data bytes and an answer of 256 bytes in two frames.
    ASSERT_EQ(PP_iDisplay("INSIRA O CHIP"), PP_OK);
    uint8_t present = 0;
    for (int i = 0; i < 100 && present != 2; ++i) {
        int16_t length = 0;
        ASSERT_EQ(PP_iSCGetCapabilities(0, PP_CAP_CARD_PRESENT, &length, &present), PP_OK);
        if (present != 2) usleep(50 * 1000);
    }
    ASSERT_EQ(present, 2);
    ASSERT_EQ(PP_iSCPower(0, PP_POWER_ON), PP_OK);
    EXPECT_EQ(Transmit(kPse), std::string(kPseFci) + "9000");
    EXPECT_EQ(Transmit("00B2010C00"), longRecord + "9000");
    EXPECT_EQ(Transmit("00DA0000C8" + std::string(400, '5')), "9000");
    EXPECT_EQ(PP_iSCPower(0, PP_POWER_OFF), PP_OK);
    EXPECT_EQ(PP_iClose(), PP_OK);

    EXPECT_EQ(pad.stop(), 0);
    const std::string shown = ReadFile(pad.screens());
    EXPECT_NE(shown.find("|Cartao com chip |Insira o cartao |"), std::string::npos) << shown;
    EXPECT_NE(shown.find("|VALOR 10,00     |****            |"), std::string::npos) << shown;
}

TEST(LibraryWithPtyPad, TheScenariosSecurityModuleAnswersOverAPseudoTerminal) {
    PtyPad pad("sam interindustry\nsam id 3345\nsam challenge 0102030405060708\n");
    ASSERT_TRUE(pad.started());
    ASSERT_EQ(PP_iOpen(), PP_OK);
    ASSERT_EQ(PP_iSCPower(1, PP_POWER_ON), PP_OK);
    EXPECT_EQ(Transmit("00A4000000", 1), "6F0B84023F00A505DF500233459000");
    EXPECT_EQ(Transmit("0084000008", 1), "01020304050607089000");
    EXPECT_EQ(PP_iSCPower(1, PP_POWER_OFF), PP_OK);
    EXPECT_EQ(PP_iClose(), PP_OK);
    EXPECT_EQ(pad.stop(), 0);
}

}  // namespace

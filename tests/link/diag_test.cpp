// The diagnostic log of the link (TORNIKEL_DIAG): what a technician sees of the line, and
// nothing secret in it.
#include "link/diag.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/read_file.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace {

// The length is passed on its own because a message may hold zero bytes, as the binary card answer
// does. The rendered text has none, since such a byte is written as <00>, so it can be returned as
// a C string.
std::string Render(const std::string& message, bool sent, bool hidden = false) {
    char out[1300];
    DiagRenderMessage(reinterpret_cast<const uint8_t*>(message.data()),
                      static_cast<int>(message.size()), sent, hidden, out, sizeof out);
    return out;
}

TEST(DiagRender, SecretsAreMaskedAndTheRestReads) {
    const std::string FS = "\x1C";
    // Each hidden character becomes one star, so lengths stay readable: the 16 digits
    // 4761739001010010 show 6, hide 6 and show 4, giving 476173******0010, and a 16-digit working
    // key gives 16 stars. The binary answer states its length of 7, without which the literal
    // would end at its zero byte.
    const struct {
        const char* what;
        std::string message;
        bool sent;
        // The message itself cannot tell: typed text starts with Z51 with or without echo, so the
        // caller has to say whether it was hidden.
        bool hidden;
        std::string shown;
    } kCases[] = {
        {"a swipe keeps the first 6 and last 4 PAN digits, the statuses and separators",
         "81.4761739001010010=25121010000012300000" + FS +
             "B4761739001010010^SILVA/JOAO^25121010000012300000" + FS + "00" + FS + "00" + FS,
         false, false,
         "81.476173******0010=********************<FS>B476173******0010^**********^"
         "********************<FS>00<FS>00<FS>"},
        {"a PIN entry request masks the account and the working key, keeps the prompt",
         "Z62.4000123412341234" + FS + "0123456789ABCDEF0410NDIGITE A SENHA", true, false,
         "Z62.400012******1234<FS>****************0410NDIGITE A SENHA"},
        {"the PIN block answer keeps only its status",
         "71000400"
         "0011223344556677",
         false, false, "7100********************"},
        {"text typed with hidden echo is masked", "Z51secret", false, true, "Z51******"},
        {"text typed with echo is shown", "Z51visible", false, false, "Z51visible"},
        {"a card command keeps its header",
         "I0400"
         "00A404000E315041592E5359532E4444463031",
         true, false, "I040000A404000E****************************"},
        {"a card answer keeps status and status word", "I0409000" + FS + "6F1A840E3150", false,
         false, "I0409000<FS>************"},
        {"a binary card answer keeps status, count and status word",
         std::string("I140\x04\x90\x00", 7) + FS + "\x5A\x08\x47\x61", false, false,
         "I140<04><90><00><FS>****"},
        {"an answer to reset stays",
         "I030"
         "3B6500009C11010103" +
             FS + "3B65",
         false, false, "I0303B6500009C11010103<FS>3B65"},
        {"a display text stays, its separator named", "Z8OLA\rMUNDO", true, false,
         "Z8OLA<CR>MUNDO"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(Render(c.message, c.sent, c.hidden), c.shown) << c.what;
    }
}

// The whole log of a session through the in-process pad.
class DiagSession : public ::testing::Test {
   protected:
    void SetUp() override {
        path_ = pad_.dir() + "/diag.log";
        // Set before the test opens its session, so that the log holds the probing from the first
        // speed on.
        setenv("TORNIKEL_DIAG", path_.c_str(), 1);
    }
    void TearDown() override {
        // The environment belongs to the whole process; left set, the variable would send the logs
        // of later tests to a path in this pad's directory.
        unsetenv("TORNIKEL_DIAG");
        DiagSetFile(nullptr);
    }
    std::string Log() const { return support::ReadFile(path_); }

    sim::SimPad pad_;
    std::string path_;
};

TEST_F(DiagSession, ProbingDisplayKeysSwipeAndPinAreLoggedMasked) {
    // A pad that listens at 9600 makes the search fail at 19200 first and then change speed, which
    // brings both outcomes into the log.
    pad_.identification("0206061CHIPV2").speeds({9600});
    pad_.deviceConfig("1E");
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_EQ(PP_iDisplay("OLA\rMUNDO"), PP_OK);
    // Keys, swipe and PIN are scheduled 500 ms ahead on the pad's clock because the call that
    // follows blocks; the event has to arrive while it waits.
    pad_.pressKeyAt(pad_.nowMs() + 500, '7');
    EXPECT_EQ(PP_iWaitKey(10, nullptr), '7');
    pad_.swipeAt(pad_.nowMs() + 500,
                 "4761739001010010=25121010000012300000\x1C"
                 "B4761739001010010^SILVA/JOAO^25121010000012300000\x1C"
                 "00\x1C"
                 "00\x1C");
    EXPECT_EQ(PP_iMagCardWait(10, nullptr), PP_OK);
    pad_.typeTextAt(pad_.nowMs() + 500, "1234");
    char block[PP_PIN_BLOCK_LEN + 1] = {};
    PinRequest request = {};
    // The structure is zeroed and then given its size, so fields not named here are zero or null.
    request.wSize = PP_PIN_REQUEST_SIZE;
    request.iTimeout = 30;
    request.pszMessage = "SENHA";
    request.pszAccount = "4761739001010010";
    request.pszWorkingKey = "0123456789ABCDEF";
    request.pszPinBlock = block;
    ASSERT_EQ(PP_iGetPIN(&request), PP_OK);
    EXPECT_EQ(PP_iClose(), PP_OK);

    // Read after the close, so that the closing line is in it too.
    const std::string log = Log();
    // These are excerpts looked for anywhere in the log; their order is not checked. The line
    // break after 1351 makes sure that nothing follows it, as FS does when binary mode ends.
    const char* kShown[] = {
        "session open, configuration 1E",
        "probing at bit/s 19200",
        "no answer to the probe",
        "probing at bit/s 9600",
        "speed changed, bit/s 19200",
        "< ident      130206061CHIPV2",
        "> speed      1351\n",
        "> display    Z8OLA             <FS>MUNDO",
        "< keys       Z45017",
        "< swipe      81.476173******0010=",
        "> pinentry   Z62.476173******0010<FS>****************0410N",
        "< pinblock   7100",
        "session close",
    };
    for (const char* shown : kShown)
        EXPECT_NE(log.find(shown), std::string::npos) << shown << "\n" << log;
    // The account number, the cardholder's name, the working key and the PIN block that the call
    // really returned, so the check holds for whatever block the pad produced.
    const std::string kSecret[] = {"4761739001010010", "SILVA", "0123456789ABCDEF",
                                   std::string(block, PP_PIN_BLOCK_LEN)};
    for (const std::string& secret : kSecret) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
    }
}

TEST_F(DiagSession, APadThatNeverAnswersIsReportedAtEverySpeed) {
    pad_.faults().silent = -1;
    pad_.deviceConfig("1E");
    // The host sees just PP_ERR_COMM. The log keeps the link's own code -404, once from the search
    // and once from the session open.
    EXPECT_EQ(PP_iOpen(), PP_ERR_COMM);
    const std::string log = Log();
    EXPECT_NE(log.find("probing at bit/s 1200"), std::string::npos) << log;
    EXPECT_NE(log.find("no PIN pad found, code -404"), std::string::npos) << log;
    EXPECT_NE(log.find("session open failed, code -404"), std::string::npos) << log;
}

TEST(DiagOff, WithoutTheVariableNothingIsWritten) {
    sim::SimPad pad;
    // Removed explicitly, because the environment the tests are started from may have it set.
    unsetenv("TORNIKEL_DIAG");
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_FALSE(DiagOn());
    EXPECT_EQ(PP_iDisplay("X"), PP_OK);
    EXPECT_EQ(PP_iClose(), PP_OK);
}

}  // namespace

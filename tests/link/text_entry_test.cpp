// Text entry through PP_iGetString: the request, the prompt, the answer and the clean-up.
#include <gtest/gtest.h>

#include "link/codes.h"
#include "link/export_fixture.h"
#include "link/text_entry.h"

namespace tk_test {
namespace {

// Runs each test in an open session on port 1 with model E, and shares one output buffer that the
// tests fill beforehand when they check that it is cleared.
class TextEntryTest : public ExportFixture {
   protected:
    void SetUp() override {
        // The identification has to be set before Open, because the session reads it from the pad
        // while opening.
        pad.identification = kNormalKeysId;
        Open("1E");
    }
    std::string Last() const { return pad.received.empty() ? "" : pad.received.back(); }
    char out[64];
};

// The message that blanks the display with 16 spaces. An entry ends with it whether it succeeds,
// fails or is aborted.
const std::string kClear = "Z8" + std::string(16, ' ');

TEST_F(TextEntryTest, TheRequestCarriesEchoTimeOutAndMaximum) {
    struct Case {
        int16_t m;
        int16_t t;
        int32_t hidden;
        const char* request;
    };
    // The request is Z50, the echo character, three digits of time-out and two digits of maximum:
    // Z50 1 010 49 for the first case. A time-out of 300 does not fit the limit and is sent as
    // 255.
    const std::vector<Case> cases = {
        {60, 10, 0, "Z50101049"},   // maximum clamped to 49
        {4, 0, 0, "Z50125504"},     // time-out 0 becomes 255
        {12, 300, 1, "Z50025512"},  // hidden entry echoes '0'
        {1, 1, 0, "Z50100101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        pad.received.clear();
        ASSERT_EQ(PP_iGetString(nullptr, c.m, c.t, c.hidden, nullptr, out), PP_OK);
        EXPECT_EQ(pad.received, (std::vector<std::string>{c.request, kClear}));
        // The pad types 1234, so a maximum of 1 leaves "1", while the larger ones leave the whole
        // text.
        EXPECT_EQ(std::string(out), std::string("1234").substr(0, c.m));
    }
}

TEST_F(TextEntryTest, APromptIsSentFirstUpToSixteenPrintableCharacters) {
    struct Case {
        const char* prompt;
        std::string message;
    };
    // The prompt ends at the first unprintable character, such as CR or C7, or after 16
    // characters. An empty prompt is still sent, as a message without text. The literals are split
    // because \x1A would otherwise take in following hexadecimal digits such as 1 or A.
    const std::vector<Case> cases = {
        {"VALOR:", "Z2\x1AVALOR:"},
        {"12345678901234567890",
         "Z2\x1A"
         "1234567890123456"},
        {"ABC\rDEF",
         "Z2\x1A"
         "ABC"},
        {"ABC\xC7"
         "DEF",
         "Z2\x1A"
         "ABC"},
        {"", "Z2\x1A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prompt);
        pad.received.clear();
        ASSERT_EQ(PP_iGetString(c.prompt, 4, 10, 0, nullptr, out), PP_OK);
        // The messages are the prompt, the request and the clearing of the display; with a null
        // prompt there are just the last two.
        ASSERT_EQ(pad.received.size(), 3u);
        EXPECT_EQ(pad.received[0], c.message);
    }
}

TEST_F(TextEntryTest, TheTextIsCutToTheMaximum) {
    // The pad returns more than the maximum it was given, so the limit has to be applied to the
    // answer as well.
    pad.typed = "123456789";
    ASSERT_EQ(PP_iGetString(nullptr, 3, 10, 0, nullptr, out), PP_OK);
    EXPECT_STREQ(out, "123");
}

TEST_F(TextEntryTest, AnEmptyAnswerIsAnEmptyText) {
    pad.typed = "";
    std::strcpy(out, "old");
    ASSERT_EQ(PP_iGetString(nullptr, 3, 10, 0, nullptr, out), PP_OK);
    EXPECT_STREQ(out, "");
}

TEST_F(TextEntryTest, FailuresLeaveAnEmptyOutputAndAClearedDisplay) {
    struct Case {
        const char* name;
        std::function<void(ScriptedSerial&)> answer;
        int16_t result;
        bool cancelMessage;
    };
    // The last field tells whether the cancel message 72 is sent. It is needed when the pad may
    // still be waiting for keys, after no answer or an answer to something else. After its own
    // time-out, an EOT or a damaged Z51 answer the entry is already over.
    const std::vector<Case> cases = {
        {"the pad's own time-out", [](ScriptedSerial& s) { s.QueueFrame("Z51?"); },
         PP_ERR_CANCELLED, false},
        {"EOT instead of an answer", [](ScriptedSerial& s) { s.QueueByte(0x04, 300); },
         PP_ERR_CANCELLED, false},
        {"a NUL before the ETX",
         [](ScriptedSerial& s) {
             // The length 7 is given because the text would otherwise end at the NUL. The literal
             // is split so that \0 and 3 are not read as one octal escape.
             s.QueueFrame(
                 std::string("Z5112\0"
                             "3",
                             7));
         },
         PP_ERR_BAD_ANSWER, false},
        {"an answer ended by SO", [](ScriptedSerial& s) { s.Queue(Frame("Z51123", 0x0F)); },
         PP_ERR_BAD_ANSWER, false},
        {"another answer", [](ScriptedSerial& s) { s.QueueFrame("Z43#"); }, PP_ERR_BAD_ANSWER,
         true},
        {"no answer", [](ScriptedSerial&) {}, PP_ERR_COMM, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pad.received.clear();
        pad.custom = [&](const std::string& m) {
            if (m.compare(0, 3, "Z50") != 0) return false;
            c.answer(serial);
            return true;
        };
        std::strcpy(out, "old");
        EXPECT_EQ(PP_iGetString(nullptr, 8, 2, 0, nullptr, out), c.result);
        EXPECT_STREQ(out, "");
        // Maximum 8 and time-out 2 give Z50 1 002 08.
        std::vector<std::string> expected = {"Z50100208"};
        if (c.cancelMessage) expected.push_back("72");
        expected.push_back(kClear);
        EXPECT_EQ(pad.received, expected);
    }
}

int16_t TK_API AbortAtOnce() {
    return 1;
}

TEST_F(TextEntryTest, AnAbortSendsTheCancelMessage) {
    // The request is claimed but gets no answer, so it is the callback that ends the wait.
    pad.custom = [](const std::string& m) { return m.compare(0, 3, "Z50") == 0; };
    EXPECT_EQ(PP_iGetString(nullptr, 8, 2, 0, AbortAtOnce, out), PP_ERR_CANCELLED);
    EXPECT_EQ(pad.received, (std::vector<std::string>{"Z50100208", "72", kClear}));
}

TEST_F(TextEntryTest, AMaximumBelowOneIsAParameterError) {
    std::strcpy(out, "old");
    EXPECT_EQ(PP_iGetString(nullptr, 0, 10, 0, nullptr, out), PP_ERR_PARAM);
    EXPECT_STREQ(out, "");
    // No request goes out for a bad maximum, yet the output is emptied and the display is cleared
    // as after a real entry.
    EXPECT_EQ(pad.received, std::vector<std::string>{kClear});
    EXPECT_EQ(PP_iGetString(nullptr, 4, 10, 0, nullptr, nullptr), PP_ERR_PARAM);
}

TEST_F(TextEntryTest, KeyBufferModeThrowsTheBufferedKeysAway) {
    // The mode and the count are set directly on the device, as if three keys had been buffered
    // before the entry.
    DeviceCurrent()->line.wMode |= DEV_MODE_KEY_BUFFER;
    DeviceCurrent()->lKeyCount = 3;
    ASSERT_EQ(PP_iGetString(nullptr, 4, 10, 0, nullptr, out), PP_OK);
    EXPECT_EQ(DeviceCurrent()->lKeyCount, 0);
}

TEST_F(TextEntryTest, TheTextEntryNeedsTheHostSession) {
    // The device is moved into the card-slot state, in which TextEntry must refuse. It is called
    // directly here to see the link's own code.
    DeviceCurrent()->bState = DEV_STATE_SLOT_USE;
    EXPECT_EQ(TextEntry(nullptr, 4, 10, 0, nullptr, out), LNK_NOT_OPEN);
    DeviceCurrent()->bState = DEV_STATE_SESSION;
}

}  // namespace
}  // namespace tk_test

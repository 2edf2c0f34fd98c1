// Display framing: two lines of 16 characters, FS placement, no ACK wait in mode 0x02.
#include <gtest/gtest.h>

#include "link/codes.h"
#include "link/display.h"
#include "core/virtual_clock.h"
#include "link/export_fixture.h"

namespace tk_test {
namespace {

using DisplayTest = ExportFixture;

// The text may have at most 16 characters. With more, the unsigned subtraction wraps round and the
// string constructor throws.
std::string Pad16(const std::string& s) {
    return s + std::string(16 - s.size(), ' ');
}

TEST_F(DisplayTest, TextsAreFramedAsTwoLinesOfSixteenCharacters) {
    const std::string fs = "\x1C";
    struct Case {
        const char* text;
        std::string message;
    };
    // The first '\r' parts the lines, and each is padded or cut to 16. A second '\r' becomes a
    // closing FS and the text behind it is dropped, so "A\rB\rC" frames like "A\rB\r".
    const std::vector<Case> cases = {
        {"ABC", "Z8" + Pad16("ABC")},
        {"ABC\rDEF", "Z8" + Pad16("ABC") + fs + Pad16("DEF")},
        {"\r", "Z8" + Pad16("") + fs + Pad16("")},
        {"", "Z8" + Pad16("")},
        {"12345678901234567890", "Z8" + std::string("1234567890123456")},
        {"A\r12345678901234567890", "Z8" + Pad16("A") + fs + "1234567890123456"},
        {"A\rB\r", "Z8" + Pad16("A") + fs + Pad16("B") + fs},
        {"A\rB\rC", "Z8" + Pad16("A") + fs + Pad16("B") + fs},
        {"    RETIRE O\r     CARTAO", "Z8" + Pad16("    RETIRE O") + fs + Pad16("     CARTAO")},
    };
    Open("1E");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // One session serves all the cases, so the writes of the open and of the case before have
        // to go first.
        serial.ClearWrites();
        ASSERT_EQ(PP_iDisplay(c.text), PP_OK);
        ASSERT_EQ(serial.Writes().size(), 1u);
        EXPECT_EQ(Show(serial.Writes()[0].bytes), Show(Frame(c.message)));
    }
}

TEST_F(DisplayTest, ANullTextClearsTheDisplay) {
    Open("1E");
    ASSERT_EQ(PP_iDisplay(nullptr), PP_OK);
    EXPECT_EQ(serial.Messages(), std::vector<std::string>{"Z8" + Pad16("")});
}

TEST_F(DisplayTest, ModelMSendsTheDisplayWithoutWaitingForAck) {
    pad.speeds = {9600};
    Open("1M");
    // Switched off after the open, whose probe still needs its acknowledgement.
    serial.autoAck = false;
    ASSERT_EQ(PP_iDisplay("OLA"), PP_OK);
    ASSERT_EQ(serial.Writes().size(), 1u) << "no EOT: nothing was awaited";
}

TEST_F(DisplayTest, AnUnacknowledgedDisplayIsNoAnswerAtTheHost) {
    Open("1E");
    serial.autoAck = false;
    EXPECT_EQ(PP_iDisplay("OLA"), PP_ERR_COMM);
}

TEST_F(DisplayTest, TheDisplayStepNeedsTheHostSession) {
    // The line is in use for the card slot alone, which is not enough: the display is refused
    // before anything is sent.
    Device(0, DEV_STATE_SLOT_USE);
    EXPECT_EQ(DisplayShow("OLA"), LNK_NOT_OPEN);
    EXPECT_TRUE(serial.Writes().empty());
}

TEST_F(DisplayTest, TheCancelMessageIsSeventyTwoThenAQuarterSecond) {
    // Without the 15 ms pause before a write, the time slept is just the 250 ms after the message.
    Device(DEV_MODE_NO_PAUSE);
    pad.speeds = {0};
    DisplaySendCancel();
    EXPECT_EQ(serial.Messages(), std::vector<std::string>{"72"});
    EXPECT_EQ(sim::VirtualSleptMs(), 250u);
}

}  // namespace
}  // namespace tk_test

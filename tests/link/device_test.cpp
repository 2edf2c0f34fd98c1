// Device session: record selection, probing, speed change, identification, firmware features.
#include <gtest/gtest.h>

#include "core/virtual_clock.h"
#include "link/codes.h"
#include "link/device.h"
#include "link/frame.h"
#include "link/link_fixture.h"
#include "link/scripted_pad.h"

namespace tk_test {
namespace {

// A bare control byte outside any frame. Messages() does not list it, so tests that care about it
// look at AllBytes() or at a single write.
const uint8_t EOT = 0x04;

class DeviceTest : public LinkFixture {
   protected:
    // Answers on the fixture's scripted line. A test sets speeds, identification or a custom reply
    // before the open, because probing and identification run inside that call.
    ScriptedPad pad{serial};
};

// Gives the speed of each open in order, repeats included, so the result is the path of the
// search: {19200, 1200, 9600, 19200, 9600} is three probing speeds, a tried speed change and the
// way back.
std::vector<uint32_t> OpenSpeeds(const ScriptedSerial& serial) {
    std::vector<uint32_t> speeds;
    for (const LineOpen& o : serial.Opens()) speeds.push_back(o.speed);
    return speeds;
}

TEST_F(DeviceTest, OneChipIsFoundAt19200AtOnceAndIdentified) {
    ASSERT_EQ(DeviceSessionOpen("1CHIP"), 0);
    ASSERT_EQ(serial.Opens().size(), 1u);
    EXPECT_EQ(serial.Opens()[0].port, 1);
    EXPECT_EQ(serial.Opens()[0].mode, "19200,n,8,1");
    EXPECT_EQ(serial.Opens()[0].dataBits, 8);
    EXPECT_EQ(serial.Opens()[0].parity, 0);
    // No speed change; identification 020606: no key-buffer message (mode 'C' has it), the
    // firmware setting, binary card-data mode; then the session: reader on, key buffer on.
    EXPECT_EQ(serial.Messages(),
              (std::vector<std::string>{"11", "130", "1398", "1353\x1C", "Q40", "Z440"}));
    EXPECT_STREQ(DeviceIdentification(), "0206061CHIPV2");
    EXPECT_EQ(DeviceMode(),
              DEV_MODE_KEY_BUFFER | DEV_MODE_NO_PAUSE | DEV_MODE_8N1 | DEV_MODE_BINARY);
    EXPECT_TRUE(DeviceSessionIsOpen());
    // The mode has DEV_MODE_NO_PAUSE, so the 15 ms before a write that model 'E' needs are
    // missing: 201 ms here against 216 ms there.
    EXPECT_EQ(serial.Writes()[0].atMs, 200u + 1u) << "200 ms pause before the first probe";
}

TEST_F(DeviceTest, OneChipOneTriesOnlyOnceAt19200) {
    // The pad would answer at 9600, so a search through the speeds would find it. The single open
    // at 19200 shows that this configuration gives up after one attempt and then frees the record.
    pad.speeds = {9600};
    EXPECT_EQ(DeviceSessionOpen("1CHIP1"), LNK_NO_ANSWER);
    EXPECT_EQ(OpenSpeeds(serial), std::vector<uint32_t>{19200});
    EXPECT_EQ(serial.Closes(), 1);
    EXPECT_FALSE(serial.IsOpen());
    EXPECT_EQ(DeviceCurrent()->bState, 0);
    EXPECT_EQ(DevicePort(), 0u);
}

TEST_F(DeviceTest, TwoMIsPortTwoAt9600SevenBitsEvenParityWithoutIdentification) {
    pad.speeds = {9600};
    ASSERT_EQ(DeviceSessionOpen("2M"), 0);
    ASSERT_EQ(serial.Opens().size(), 1u);
    EXPECT_EQ(serial.Opens()[0].port, 2);
    EXPECT_EQ(serial.Opens()[0].mode, "9600,e,7,1");
    EXPECT_EQ(serial.Opens()[0].dataBits, 7);
    EXPECT_EQ(serial.Opens()[0].parity, 1);
    // At a fixed speed the open goes from the acknowledged probe straight to reader on. Message
    // 130 is not sent, which is why the identification stays empty.
    EXPECT_EQ(serial.Messages(), (std::vector<std::string>{"11", "Q40"}));
    EXPECT_STREQ(DeviceIdentification(), "");
    EXPECT_EQ(DeviceMode(), DEV_MODE_FIXED_SPEED | DEV_MODE_DISPLAY_NO_ACK);
}

TEST_F(DeviceTest, ModelTwoIsFixedAt1200) {
    pad.speeds = {1200};
    // The configuration is read by character: port 3, then model '2', not port 32.
    ASSERT_EQ(DeviceSessionOpen("32"), 0);
    EXPECT_EQ(serial.Opens()[0].port, 3);
    EXPECT_EQ(serial.Opens()[0].mode, "1200,e,7,1");
    EXPECT_EQ(DeviceMode(), DEV_MODE_FIXED_SPEED);
}

TEST_F(DeviceTest, PortLettersFollowTheDigits) {
    pad.speeds = {9600};
    // 'A' continues after '9' and means port 10; 'M' is still the model, so the pad has to answer
    // at 9600.
    ASSERT_EQ(DeviceSessionOpen("AM"), 0);
    EXPECT_EQ(serial.Opens()[0].port, 10);
}

TEST_F(DeviceTest, AnUnknownModelLetterCannotBeOpened) {
    // An unknown letter, a missing model, an empty text, a blank and a control character. Opens()
    // is not cleared between them, so its staying empty shows that the refusal comes before the
    // port is touched.
    for (const char* config : {"1X", "1", "", "1 ", "1\x01"}) {
        SCOPED_TRACE(config);
        EXPECT_EQ(DeviceSessionOpen(config), LNK_PARAM);
        EXPECT_TRUE(serial.Opens().empty());
        EXPECT_EQ(DeviceCurrent()->bState, 0) << "the record stays free";
    }
}

TEST_F(DeviceTest, AModelEPadAnsweringOnlyAt9600RefusingTheSpeedChangeIsUsedAt9600) {
    pad.speeds = {9600};
    // The pad acknowledges at 9600 but stays there, so the probe after the change to 19200 meets
    // silence and the port has to be opened once more at 9600.
    pad.acceptSpeedChange = false;
    ASSERT_EQ(DeviceSessionOpen("1E"), 0);
    EXPECT_EQ(OpenSpeeds(serial), (std::vector<uint32_t>{19200, 1200, 9600, 19200, 9600}));
    for (const LineOpen& o : serial.Opens()) EXPECT_EQ(o.mode.substr(o.mode.size() - 5), "e,7,1");
    // 19200: probe, EOT. 1200: EOT, probe, EOT. 9600: EOT, probe acknowledged, speed change
    // without ACK wait; 19200: probe, EOT; back at 9600; session: reader on.
    EXPECT_EQ(Show(serial.AllBytes()), Show(Frame("11", 0x0F)) + "<EOT>" + "<EOT>" +
                                           Show(Frame("11", 0x0F)) + "<EOT>" + "<EOT>" +
                                           Show(Frame("11", 0x0F)) + Show(Frame("1351")) +
                                           Show(Frame("11", 0x0F)) + "<EOT>" + Show(Frame("Q40")));
    // The way back marks the record as fixed in speed. As with the other fixed-speed pads, no
    // identification is asked for and no firmware feature is switched on.
    EXPECT_EQ(DeviceMode(), DEV_MODE_FIXED_SPEED);
    EXPECT_STREQ(DeviceIdentification(), "");
    EXPECT_EQ(serial.Speed(), 9600u);
}

TEST_F(DeviceTest, ProbingPausesAreThoseOfEachAttempt) {
    pad.speeds = {9600};
    pad.acceptSpeedChange = false;
    ASSERT_EQ(DeviceSessionOpen("1E"), 0);
    const std::vector<WireWrite>& w = serial.Writes();
    // write 0 probe at 19200 after 200 + 1 (poll) + 15; no ACK for 1000; EOT after 15.
    EXPECT_EQ(w[0].atMs, 216u);
    EXPECT_EQ(w[1].atMs, 216u + 1000 + 15);
    // second attempt: EOT (15 ms pause), 1000 ms, then poll and pause before the probe.
    EXPECT_EQ(w[2].bytes, std::vector<uint8_t>{EOT});
    EXPECT_EQ(w[2].speed, 1200u);
    EXPECT_EQ(w[3].atMs, w[2].atMs + 1000 + 1 + 15);
    // the speed change: 500 ms before the reopen, 1000 ms before the probe at 19200.
    EXPECT_EQ(w[7].bytes, Frame("1351"));
    EXPECT_EQ(w[8].speed, 19200u);
    EXPECT_EQ(w[8].atMs, w[7].atMs + 500 + 1000 + 1 + 15);
}

TEST_F(DeviceTest, AModelEPadAcceptingTheSpeedChangeIsIdentifiedAt19200) {
    pad.speeds = {9600};
    pad.identification = "0011201E";
    ASSERT_EQ(DeviceSessionOpen("1E"), 0);
    EXPECT_EQ(OpenSpeeds(serial), (std::vector<uint32_t>{19200, 1200, 9600, 19200}));
    // One probe for each of the three speeds, then the change, then a fourth probe that confirms
    // 19200 before the pad is asked for its identification.
    EXPECT_EQ(serial.Messages(),
              (std::vector<std::string>{"11", "11", "11", "1351", "11", "130", "Q40"}));
    EXPECT_STREQ(DeviceIdentification(), "0011201E");
    // The date 001120 is one short of 001121, where the key buffer begins, so no feature is
    // switched on.
    EXPECT_EQ(DeviceMode(), 0);
}

TEST_F(DeviceTest, APortThatCannotBeOpenedStopsTheProbingAtOnce) {
    // A failed open is not treated like a silent pad: the other speeds are not tried, and the
    // driver's -80 comes back as LNK_PORT.
    serial.openResult = -80;
    EXPECT_EQ(DeviceSessionOpen("1E"), LNK_PORT);
    EXPECT_EQ(serial.Opens().size(), 1u);
}

TEST_F(DeviceTest, NoAnswerAtAnySpeedIsNoAnswerWithThePortClosed) {
    pad.speeds = {};
    EXPECT_EQ(DeviceSessionOpen("1E"), LNK_NO_ANSWER);
    EXPECT_EQ(OpenSpeeds(serial), (std::vector<uint32_t>{19200, 1200, 9600}));
    // Each attempt closes its port before the next speed is opened, so three speeds give three
    // closes.
    EXPECT_EQ(serial.Closes(), 3);
    EXPECT_FALSE(serial.IsOpen());
}

struct DateCase {
    const char* config;
    // The first six characters are the date that decides the features; with fewer than six, as in
    // "02060", none is switched on.
    const char* identification;
    std::vector<std::string> afterIdentification;  // messages after '1' '3' '0'
    uint16_t mode;
};

TEST_F(DeviceTest, FirmwareDatesSwitchFeaturesOn) {
    const std::string fs = "\x1C";
    // 001120 and 001121 stand on either side of the key-buffer limit. 020606 sends 1398 on top of
    // what 020214 does, without a mode bit of its own. A 'Z440' before Q40 comes from the
    // identification and the one after it from the session; model 'C' has the mode from the start
    // and sends just the second.
    const std::vector<DateCase> cases = {
        {"1E", "001120ABC", {"Q40"}, 0},
        {"1E", "001121ABC", {"Z440", "Q40", "Z440"}, DEV_MODE_KEY_BUFFER},
        {"1E",
         "020214ABC",
         {"Z440", "1353" + fs, "Q40", "Z440"},
         DEV_MODE_KEY_BUFFER | DEV_MODE_BINARY},
        {"1E",
         "020606ABC",
         {"Z440", "1398", "1353" + fs, "Q40", "Z440"},
         DEV_MODE_KEY_BUFFER | DEV_MODE_BINARY},
        {"1E", "02060", {"Q40"}, 0},  // shorter than a date
        {"1C",
         "020214",
         {"1353" + fs, "Q40", "Z440"},
         DEV_MODE_KEY_BUFFER | DEV_MODE_NO_PAUSE | DEV_MODE_8N1 | DEV_MODE_BINARY},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.identification);
        // The session of the case before is still open, so without the reset another open of "1E"
        // would return LNK_ALREADY.
        DeviceResetForTests();
        serial.ClearWrites();
        pad.identification = c.identification;
        ASSERT_EQ(DeviceSessionOpen(c.config), 0);
        std::vector<std::string> expected = {"11", "130"};
        expected.insert(expected.end(), c.afterIdentification.begin(), c.afterIdentification.end());
        EXPECT_EQ(serial.Messages(), expected);
        EXPECT_EQ(DeviceMode(), c.mode);
        EXPECT_STREQ(DeviceIdentification(), c.identification);
    }
}

TEST_F(DeviceTest, TheIdentificationIsCutAfter19CharactersOrBeforeAControlCharacter) {
    struct Case {
        std::string answer;
        const char* identification;
    };
    // The first answer has 25 characters and keeps 19. The second literal is split after \x01
    // because the hex escape would otherwise take in the digits 99.
    const std::vector<Case> cases = {
        {"0206061CHIPV2345678901234", "0206061CHIPV2345678"},
        {"0011\x01"
         "99",
         "0011"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        DeviceResetForTests();
        pad.identification = c.answer;
        // An empty pad.identification would mean silence, so the hook queues the answer itself;
        // the last case is then a frame holding just "13". Returning true keeps the pad from
        // replying as well, false leaves the message to it.
        pad.custom = [&](const std::string& m) {
            if (m != "130") return false;
            serial.QueueFrame("13" + c.answer);
            return true;
        };
        ASSERT_EQ(DeviceSessionOpen("1E"), 0);
        EXPECT_STREQ(DeviceIdentification(), c.identification);
    }
}

TEST_F(DeviceTest, AnIdentificationAnswerOfTwoBytesIsAnEmptyText) {
    pad.custom = [&](const std::string& m) {
        if (m != "130") return false;
        serial.QueueFrame("");  // STX ETX LRC
        return true;
    };
    // The answer carries no text, so code that read on behind it would find these letters and
    // report them as the identification.
    LinkFillFrameForTests('Q');
    ASSERT_EQ(DeviceSessionOpen("1E"), 0);
    EXPECT_STREQ(DeviceIdentification(), "");
}

TEST_F(DeviceTest, AFailedIdentificationMovesOnToTheNextSpeed) {
    pad.identification = "";  // acknowledged, never answered
    // The probe at 19200 is acknowledged at once; it is the missing answer to 130 that fails. The
    // open treats this like a silent speed and goes on to 1200.
    pad.speeds = {19200, 1200, 9600};
    EXPECT_EQ(DeviceSessionOpen("1E"), LNK_NO_ANSWER);
    // At 1200 the pad takes the speed change; at 19200 it is still not identified; at 9600
    // it no longer answers.
    EXPECT_EQ(OpenSpeeds(serial), (std::vector<uint32_t>{19200, 1200, 19200, 9600}));
    EXPECT_FALSE(serial.IsOpen());
}

TEST_F(DeviceTest, ASessionOpenTwiceIsAlready) {
    ASSERT_EQ(DeviceSessionOpen("1CHIP"), 0);
    serial.ClearWrites();
    EXPECT_EQ(DeviceSessionOpen("1CHIP"), LNK_ALREADY);
    // The refusal comes before anything is sent, so the running session is not disturbed.
    EXPECT_TRUE(serial.Writes().empty());
}

TEST_F(DeviceTest, ASessionOpenClearsAPendingSwipe) {
    // Stands for a card read before the session; left in the buffer, it could be taken for a swipe
    // made in the new one.
    LinkSwipeBufferForTests()[0] = 0x02;
    LinkSwipeBufferForTests()[1] = '8';
    ASSERT_EQ(DeviceSessionOpen("1CHIP"), 0);
    EXPECT_EQ(LinkSwipeMessage()[0], 0);
    EXPECT_EQ(LinkSwipeMessage()[1], 0);
}

TEST_F(DeviceTest, SessionCloseSwitchesTheFeaturesOffAndClosesThePort) {
    ASSERT_EQ(DeviceSessionOpen("1CHIP"), 0);
    serial.ClearWrites();
    DeviceSessionClose();
    // key-buffer mode off is local, so the reader-off frame is awaited 200 ms unacknowledged.
    EXPECT_EQ(serial.Messages(), (std::vector<std::string>{"Q41", "1351\x1C"}));
    EXPECT_EQ(serial.Closes(), 1);
    EXPECT_EQ(DeviceCurrent()->bState, 0);
    EXPECT_EQ(DevicePort(), 0u);
    EXPECT_STREQ(DeviceIdentification(), "0206061CHIPV2") << "stays readable";
    // The second close finds no session and must send nothing, so closing twice does no harm.
    serial.ClearWrites();
    DeviceSessionClose();
    EXPECT_TRUE(serial.Writes().empty());
}

TEST_F(DeviceTest, SessionCloseWithTheCardSlotUseOpenKeepsThePortOpen) {
    ASSERT_EQ(DeviceSessionOpen("1CHIP"), 0);
    // Session and card-slot use share one record and one line. The second use opens no port, and
    // the port closes when the last of the two ends, whichever order they were opened in.
    ASSERT_EQ(DeviceSlotUseOpen("1CHIP"), 0);
    EXPECT_EQ(DeviceSlotUseOpen("1CHIP"), LNK_ALREADY);
    EXPECT_EQ(serial.Opens().size(), 1u);
    DeviceSessionClose();
    EXPECT_EQ(serial.Closes(), 0);
    EXPECT_TRUE(DeviceSlotUseIsOpen());
    EXPECT_EQ(DeviceSlotUseClose(), 0);
    EXPECT_EQ(serial.Closes(), 1);
    EXPECT_EQ(DeviceCurrent()->bState, 0);
    EXPECT_EQ(DeviceSlotUseClose(), LNK_NOT_OPEN);
}

TEST_F(DeviceTest, AFailedCardSlotUseCloseCanBeRepeatedAndThenFreesTheRecord) {
    ASSERT_EQ(DeviceSlotUseOpen("1CHIP"), 0);
    serial.closeResult = -5;
    EXPECT_EQ(DeviceSlotUseClose(), LNK_CLOSE_FAILED);
    EXPECT_TRUE(DeviceSlotUseIsOpen());
    // After the failed close the record is still in use but has no port. The repeated call
    // therefore has no line to close: it frees the record, and Closes() stays at 1.
    EXPECT_EQ(DevicePort(), 0u);
    serial.ClearWrites();
    EXPECT_EQ(DeviceSlotUseClose(), 0) << "the line was given up by the failed close";
    EXPECT_EQ(serial.Closes(), 1);
    EXPECT_TRUE(serial.Writes().empty());
    EXPECT_EQ(DeviceCurrent()->bState, 0);
    ASSERT_EQ(DeviceSlotUseOpen("1CHIP"), 0) << "the record opens its line again";
    EXPECT_EQ(serial.Opens().size(), 2u);
}

TEST_F(DeviceTest, CardSlotUseCloseInASessionSwitchesTheReaderBackOn) {
    ASSERT_EQ(DeviceSessionOpen("1CHIP"), 0);
    ASSERT_EQ(DeviceSlotUseOpen("1CHIP"), 0);
    serial.ClearWrites();
    EXPECT_EQ(DeviceSlotUseClose(), 0);
    // The session still needs the line, so the close sends reader on and leaves the port and the
    // binary mode alone. Without a session it would end binary mode and close the port.
    EXPECT_EQ(serial.Messages(), std::vector<std::string>{"Q40"});
    EXPECT_TRUE(DeviceSessionIsOpen());
}

TEST_F(DeviceTest, CardSlotUseAloneOpensTheLineWithoutTheReader) {
    ASSERT_EQ(DeviceSlotUseOpen("1CHIP"), 0);
    // Probing, identification and firmware settings are common to both uses; Q40 and Z440 belong
    // to the session. For the same reason the close below sends no Q41.
    EXPECT_EQ(serial.Messages(), (std::vector<std::string>{"11", "130", "1398", "1353\x1C"}));
    EXPECT_FALSE(DeviceSessionIsOpen());
    serial.ClearWrites();
    EXPECT_EQ(DeviceSlotUseClose(), 0);
    EXPECT_EQ(serial.Messages(), std::vector<std::string>{"1351\x1C"});
    EXPECT_EQ(serial.Closes(), 1);
}

TEST_F(DeviceTest, RecordsAreSelectedByTheirExactName) {
    ASSERT_EQ(DeviceSelect("1CHIP"), 0);
    // Marks the record as in use by hand. A free one could be taken over by the next name, and the
    // comparison of pointers would prove nothing.
    DeviceCurrent()->bState = DEV_STATE_SESSION;
    DeviceRecord* first = DeviceCurrent();
    ASSERT_EQ(DeviceSelect("1chip"), 0);
    EXPECT_NE(DeviceCurrent(), first) << "case counts";
    ASSERT_EQ(DeviceSelect("1CHIP"), 0);
    EXPECT_EQ(DeviceCurrent(), first);
}

TEST_F(DeviceTest, ThirtyThreeDevicesInUseFindNoRecord) {
    for (int i = 0; i < DEVICE_MAX; ++i) {
        // The number makes each name differ, so each takes a record of its own until the table is
        // full. "1E99" then matches none of them, and DeviceSessionOpen passes the same code on.
        std::string name = "1E" + std::to_string(i);
        ASSERT_EQ(DeviceSelect(name.c_str()), 0);
        DeviceCurrent()->bState = DEV_STATE_SLOT_USE;
    }
    EXPECT_EQ(DeviceSelect("1E99"), LNK_NO_RECORD);
    EXPECT_EQ(DeviceSessionOpen("1E99"), LNK_NO_RECORD);
}

TEST_F(DeviceTest, AFixedSpeedOpenDoesNotKeepAnOlderPadsIdentification) {
    pad.speeds = {19200, 9600};
    ASSERT_EQ(DeviceSessionOpen("1CHIP"), 0);
    // Kept to prove that the second open reuses this very record. "2M" is not asked for its
    // identification, so no answer would overwrite the old text: the open itself has to clear it.
    DeviceRecord* record = DeviceCurrent();
    EXPECT_STREQ(DeviceIdentification(), "0206061CHIPV2");
    DeviceSessionClose();
    // The record is free again and taken by the next configuration, whose pad is not asked.
    ASSERT_EQ(DeviceSessionOpen("2M"), 0);
    EXPECT_EQ(DeviceCurrent(), record);
    EXPECT_STREQ(DeviceIdentification(), "");
}

TEST_F(DeviceTest, KeyBufferModeOnNeedsItsAnswer) {
    // The key-buffer bit is set at the start, so the failed call has to clear it and not just
    // leave it unset.
    Device(DEV_MODE_KEY_BUFFER | DEV_MODE_NO_PAUSE);
    pad.speeds = {0};  // the line was not opened through the peer
    // A count left from earlier keys; switching the mode on successfully has to bring it back to
    // 0.
    DeviceCurrent()->lKeyCount = 3;
    pad.custom = [](const std::string& m) { return m == "Z440"; };  // acknowledged only
    EXPECT_EQ(DeviceKeyBufferOn(), LNK_TIMEOUT);
    EXPECT_EQ(DeviceMode() & DEV_MODE_KEY_BUFFER, 0);
    // Without the hook the pad gives its own answer to Z440 again, and the same call succeeds.
    pad.custom = nullptr;
    EXPECT_EQ(DeviceKeyBufferOn(), 0);
    EXPECT_EQ(DeviceMode() & DEV_MODE_KEY_BUFFER, DEV_MODE_KEY_BUFFER);
    EXPECT_EQ(DeviceCurrent()->lKeyCount, 0);
}

}  // namespace
}  // namespace tk_test

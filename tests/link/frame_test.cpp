// Frame protocol on the wire: framing, LRC, acknowledgement, retries, swipe messages.
#include <gtest/gtest.h>

#include "core/virtual_clock.h"
#include "link/codes.h"
#include "link/device.h"
#include "link/frame.h"
#include "link/smart_card.h"
#include "link/link_fixture.h"

namespace tk_test {
namespace {

// Drives the frame procedures against a scripted serial peer and checks three things: the bytes
// written, the code returned and the virtual time used. A typical case puts the current device
// into a mode with Device, queues what the PIN pad would send, makes one link call and then reads
// back the recorded writes. Where the answer must depend on what was sent, an onMessage handler
// queues it at the moment of the write, with autoAck switched off. The held swipe and the received
// length live in the link layer between calls, so the order of calls inside a test matters.
const uint8_t STX = 0x02, ETX = 0x03, EOT = 0x04, ACK = 0x06, SO = 0x0E, SI = 0x0F, NAK = 0x15;

using FrameTest = LinkFixture;

// Picks out the acknowledgement traffic by size: a write of exactly one byte is a control byte
// such as ACK, NAK or EOT, while a frame has at least a start byte, an end byte and an LRC.
std::vector<uint8_t> Controls(const ScriptedSerial& serial) {
    std::vector<uint8_t> controls;
    for (const WireWrite& w : serial.Writes()) {
        if (w.bytes.size() == 1) controls.push_back(w.bytes[0]);
    }
    return controls;
}

// The LRC is the XOR of everything after the start byte, end byte included: 0x31 ^ 0x31 ^ 0x0E =
// 0x0E. Counting SI as well would give 0x01.
TEST_F(FrameTest, TheProbeFrameIsSiOneOneSoWithLrc0E) {
    Device(0);
    ASSERT_EQ(DeviceProbe(), 0);
    ASSERT_EQ(serial.Writes().size(), 1u);
    EXPECT_EQ(serial.Writes()[0].bytes, (std::vector<uint8_t>{SI, '1', '1', SO, 0x0E}));
}

TEST_F(FrameTest, EachTransmissionIsPrecededByOneSwipePollAndTheInterFramePause) {
    Device(0);
    ASSERT_EQ(DeviceProbe(), 0);
    // One read attempt of 1 ms for the swipe poll, the 15 ms pause, then the write.
    EXPECT_EQ(serial.Writes()[0].atMs, 1u + 15u);
}

TEST_F(FrameTest, ModeBit08SendsWithoutTheInterFramePause) {
    Device(DEV_MODE_NO_PAUSE);
    ASSERT_EQ(DeviceProbe(), 0);
    EXPECT_EQ(serial.Writes()[0].atMs, 1u);
    // The 1 ms that still passes before the write is spent in the swipe poll's read, which does
    // not count as sleep, so any sleep here would be a pause that the mode bit should have
    // removed.
    EXPECT_EQ(sim::VirtualSleptMs(), 0u);
}

TEST_F(FrameTest, ANegativeLengthSendsTheTextOfTheFrameBuffer) {
    Device(DEV_MODE_NO_PAUSE);
    const char text[] = "\x02Z8AB\x03";
    // With length -1 the frame ends at the NUL that closes the literal. The caller supplies the
    // start and end bytes but no LRC; the send appends it, which is why the wire shows the full
    // Frame("Z8AB").
    ASSERT_EQ(LinkSendFrame(reinterpret_cast<const uint8_t*>(text), -1, true), 0);
    EXPECT_EQ(serial.Writes()[0].bytes, Frame("Z8AB"));
}

TEST_F(FrameTest, ABadLrcIsAnsweredWithNakAndTheGoodCopyAccepted) {
    Device(DEV_MODE_NO_PAUSE);
    serial.Queue(BadFrame("Z43#"));
    serial.Queue(Frame("Z43#"));
    ASSERT_EQ(LinkReceiveAnswer(1000, true), 0);
    EXPECT_EQ(Controls(serial), (std::vector<uint8_t>{NAK, ACK}));
    EXPECT_EQ(Received(LinkAnswer()), "\x02Z43#\x03");
    EXPECT_EQ(LinkAnswer()[6], 0) << "the LRC position holds NUL";
}

TEST_F(FrameTest, FiveBadCopiesEndWithNoAnswerAfterTheFifthNak) {
    Device(DEV_MODE_NO_PAUSE);
    // One copy more than the attempts allowed, so that the leftover shows where reading stopped:
    // five copies are each answered with NAK and the sixth stays queued whole.
    for (int i = 0; i < 6; ++i) serial.Queue(BadFrame("Z43#"));
    EXPECT_EQ(LinkReceiveAnswer(1000, true), LNK_NO_ANSWER);
    EXPECT_EQ(Controls(serial), std::vector<uint8_t>(5, NAK));
    EXPECT_EQ(serial.Pending(), Frame("Z43#").size()) << "the sixth copy is not read";
}

TEST_F(FrameTest, AnAnswerWithoutAcknowledgementIsNotAcked) {
    Device(DEV_MODE_NO_PAUSE);
    serial.Queue(Frame("08F"));
    ASSERT_EQ(LinkReceiveAnswer(5000, false), 0);
    EXPECT_TRUE(serial.Writes().empty());
}

TEST_F(FrameTest, EotAsTheFirstByteIsCancel) {
    Device(DEV_MODE_NO_PAUSE);
    // The EOT stands where a start byte is expected, so it ends the wait at once as a cancel
    // instead of being skipped like other stray bytes.
    serial.QueueByte(EOT);
    EXPECT_EQ(LinkReceiveAnswer(1000, true), LNK_CANCEL);
}

TEST_F(FrameTest, NoStartByteWithinTheFirstByteTimeOutIsTimeOut) {
    Device(DEV_MODE_NO_PAUSE);
    serial.QueueByte('x');  // skipped, restarts the wait
    serial.QueueFrame("Z43#", 1200);
    EXPECT_EQ(LinkReceiveAnswer(1000, true), LNK_TIMEOUT);
    EXPECT_EQ(sim::VirtualElapsedMs(), 1000u);
}

TEST_F(FrameTest, ASilentLineInsideAFrameIsAnsweredWithNak) {
    Device(DEV_MODE_NO_PAUSE);
    // The 250 ms passed below limits only the wait for a start byte. Once STX has been read, the
    // 1000 ms byte wait applies, and a frame that breaks off is treated like a damaged copy: NAK,
    // then another attempt.
    serial.Queue({STX, 'Z', '4'});
    serial.QueueFrame("Z43#", 1500);  // after the 1000 ms byte wait has run out
    ASSERT_EQ(LinkReceiveAnswer(250, true), 0);
    EXPECT_EQ(Controls(serial), (std::vector<uint8_t>{NAK, ACK}));
}

// One frame as it goes over the wire, LRC included, with the outcome expected from receiving it.
// The length leaves the LRC out and is 0 when the receive fails.
struct CountedCase {
    const char* name;
    std::vector<uint8_t> frame;
    int16_t result;
    size_t length;  // start byte to end byte
};

// Expects the frame from start byte to end byte and appends the LRC. The loop begins at index 1
// because the start byte is not part of the sum.
std::vector<uint8_t> WithLrc(std::vector<uint8_t> frame) {
    uint8_t lrc = 0;
    for (size_t i = 1; i < frame.size(); ++i) lrc ^= frame[i];
    frame.push_back(lrc);
    return frame;
}

// The count, not the first ETX, decides where the data ends. In the first case the length is STX,
// four header characters, one count byte, five data bytes and ETX: 1 + 4 + 1 + 5 + 1 = 12. The 'X'
// case has two count bytes and three data bytes, giving 11. In the last case a count of 2 covers
// 0x90 0x00, so 0x1C stands where the end byte must be and the copy is refused.
TEST_F(FrameTest, CountedBinaryAnswersEndWhereTheirCountSays) {
    const std::vector<CountedCase> cases = {
        // 'I' '1' '4' '0', count 5: SW1 SW2 FS and data 03 03 (an ETX inside the data)
        {"I140 with 03 in the data",
         WithLrc({STX, 'I', '1', '4', '0', 5, 0x90, 0x00, 0x1C, 0x03, 0x03, ETX}), 0, 12},
        {"I240 first of two frames",
         WithLrc({STX, 'I', '2', '4', '0', 4, 0x61, 0x10, 0x1C, 0x03, ETX}), 0, 11},
        // 'X' '0' with a two-byte count of 3
        {"X0 with a two-byte count in bytes 5-6",
         WithLrc({STX, 'X', '0', '1', '2', 0, 3, 0x03, 0x02, 0x03, ETX}), 0, 11},
        // the count runs out where there is no end byte: NAK, five times
        {"count too short", WithLrc({STX, 'I', '1', '4', '0', 2, 0x90, 0x00, 0x1C, ETX}),
         LNK_NO_ANSWER, 0},
    };
    for (const CountedCase& c : cases) {
        SCOPED_TRACE(c.name);
        serial.ClearInput();
        serial.ClearWrites();
        // Binary mode is needed because the data holds 0x90, which seven-bit mode would turn into
        // 0x10.
        Device(DEV_MODE_NO_PAUSE | DEV_MODE_BINARY);
        // Five copies let the failing case use up all its attempts; a good case takes the first
        // one and writes a single ACK.
        for (int i = 0; i < 5; ++i) serial.Queue(c.frame);
        uint8_t buffer[LINK_SMART_CARD_SIZE] = {};
        EXPECT_EQ(LinkReceive(buffer, LINK_SMART_CARD_SIZE, 0, 5000, true), c.result);
        EXPECT_EQ(static_cast<size_t>(LinkReceivedLength()), c.length);
        if (c.result == 0) {
            EXPECT_EQ(Controls(serial), std::vector<uint8_t>{ACK});
            EXPECT_EQ(buffer[c.length - 1], ETX);
        }
    }
}

TEST_F(FrameTest, AFrameLongerThanTheBufferIsOverflow) {
    Device(DEV_MODE_NO_PAUSE);
    // From start byte to end byte this frame takes 1 + 23 + 1 = 25 bytes, against the 10 of the
    // buffer.
    serial.QueueFrame("Z51" + std::string(20, '1'));
    uint8_t buffer[10] = {};
    EXPECT_EQ(LinkReceive(buffer, sizeof buffer, 0, 1000, true), LNK_OVERFLOW);
}

TEST_F(FrameTest, SevenBitModeClearsBitSevenOfEveryByteReadBinaryModeDoesNot) {
    std::vector<uint8_t> high = Frame("Z43#");
    // Sets bit 7 on every byte, start byte, end byte and LRC included. All of them were below
    // 0x80, so clearing the bit restores the exact frame and its LRC still matches.
    for (uint8_t& b : high) b |= 0x80;

    Device(DEV_MODE_NO_PAUSE);
    serial.Queue(high);
    ASSERT_EQ(LinkReceiveAnswer(1000, true), 0);
    EXPECT_EQ(Received(LinkAnswer()), "\x02Z43#\x03");

    Device(DEV_MODE_NO_PAUSE | DEV_MODE_BINARY);
    serial.ClearInput();
    serial.Queue(high);
    EXPECT_EQ(LinkReceiveAnswer(1000, true), LNK_TIMEOUT) << "0x82 is no start byte";
}

TEST_F(FrameTest, ANakedFrameIsSentThreeTimesThenEotAndNoAnswer) {
    Device(DEV_MODE_NO_PAUSE);
    serial.autoAck = false;
    // Answers each transmission with NAK as it is written, so the number of recorded messages is
    // the number of attempts.
    serial.onMessage = [&](const std::string&, uint8_t) { serial.QueueByte(NAK); };
    EXPECT_EQ(LinkSendMessage(STX, "72", 2, true, false), LNK_NO_ANSWER);
    EXPECT_EQ(serial.Messages(), (std::vector<std::string>{"72", "72", "72"}));
    EXPECT_EQ(Controls(serial), std::vector<uint8_t>{EOT});
}

TEST_F(FrameTest, NoAcknowledgementWithinTheWaitGivesEotAndNoAnswer) {
    struct Case {
        bool shortWait;
        uint64_t eotAt;
    };
    // The sum is the 1 ms swipe poll, the 15 ms pause, the acknowledgement wait and another 15 ms
    // pause before the EOT: 4031 ms with the long wait, 1031 ms with the short one.
    for (Case c : {Case{false, 1 + 15 + 4000 + 15}, Case{true, 1 + 15 + 1000 + 15}}) {
        // Restarts virtual time, so that the write times of the second case count from zero and
        // not from the end of the first.
        sim::VirtualClockInstall();
        serial.ClearWrites();
        Device(0);
        serial.autoAck = false;
        EXPECT_EQ(LinkSendMessage(STX, "72", 2, true, c.shortWait), LNK_NO_ANSWER);
        ASSERT_EQ(serial.Writes().size(), 2u);
        EXPECT_EQ(serial.Writes()[1].bytes, std::vector<uint8_t>{EOT});
        EXPECT_EQ(serial.Writes()[1].atMs, c.eotAt);
    }
}

TEST_F(FrameTest, OtherBytesDuringTheAckWaitAreSkipped) {
    Device(DEV_MODE_NO_PAUSE);
    serial.autoAck = false;
    // Neither the stray 'x' nor an ETX outside a frame counts as an answer; the ACK behind them
    // completes the first transmission, so nothing is sent again.
    serial.onMessage = [&](const std::string&, uint8_t) { serial.Queue({'x', 0x03, ACK}); };
    EXPECT_EQ(LinkSendMessage(STX, "72", 2, true, false), 0);
    EXPECT_EQ(serial.Messages().size(), 1u);
}

TEST_F(FrameTest, AWriteErrorIsReturnedAfterEot) {
    Device(DEV_MODE_NO_PAUSE);
    serial.writeResult = -84;
    EXPECT_EQ(LinkSendMessage(STX, "72", 2, true, false), LNK_WRITE);
}

TEST_F(FrameTest, ASwipeDuringTheAckWaitIsHeldAndTheCommandSentAgain) {
    Device(DEV_MODE_NO_PAUSE);
    // The literal is split after each \x1C because a hex escape takes in every hex digit that
    // follows: "\x1C00" would be read as one escape.
    const std::string swipe =
        "81.4000123412341234=3012\x1C\x1C"
        "00\x1C"
        "00\x1C";
    serial.autoAck = false;
    int sent = 0;
    serial.onMessage = [&](const std::string& m, uint8_t) {
        // Counts only transmissions of the Z8 command. The first is met with a swipe frame, the
        // second with the ACK, so the writes are command, ACK for the swipe, command.
        if (m[0] != 'Z') return;
        if (++sent == 1) {
            serial.QueueFrame(swipe);  // instead of the ACK
        } else {
            serial.QueueByte(ACK);
        }
    };
    ASSERT_EQ(LinkSendMessage(STX, "Z8HELLO", 7, true, false), 0);
    EXPECT_EQ(sent, 2);
    ASSERT_EQ(serial.Writes().size(), 3u);
    EXPECT_EQ(serial.Writes()[1].bytes, std::vector<uint8_t>{ACK}) << "the swipe is acknowledged";
    EXPECT_TRUE(LinkSwipePending());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(LinkSwipeMessage()) + 1, swipe.size()),
              swipe);
}

TEST_F(FrameTest, ASwipeArrivingWhileIdleIsPickedUpByTheNextCommandsPoll) {
    Device(DEV_MODE_NO_PAUSE);
    serial.QueueFrame("81.5555\x1C\x1C");
    // The poll that precedes the command reads the waiting swipe and acknowledges it before Q40
    // goes out. The settle time applies even though DEV_MODE_NO_PAUSE is set.
    ASSERT_EQ(LinkSendMessage(STX, "Q40", 3, true, false), 0);
    EXPECT_TRUE(LinkSwipePending());
    ASSERT_EQ(serial.Writes().size(), 2u);
    EXPECT_EQ(serial.Writes()[0].bytes, std::vector<uint8_t>{ACK});
    EXPECT_EQ(serial.Writes()[1].bytes, Frame("Q40"));
    EXPECT_EQ(serial.Writes()[1].atMs, 100u) << "100 ms settle after a swipe frame";
}

TEST_F(FrameTest, APendingSwipeSurvivesAPollThatTimesOut) {
    Device(DEV_MODE_NO_PAUSE);
    serial.QueueFrame("81.5555\x1C\x1C");
    ASSERT_EQ(LinkPollSwipe(250, false, true), 0);
    EXPECT_TRUE(LinkSwipePending());
    EXPECT_EQ(LinkPollSwipe(250, false, true), LNK_TIMEOUT);
    EXPECT_TRUE(LinkSwipePending());
    // Consuming clears only the pending mark and leaves the message buffer as it was.
    LinkSwipeConsume();
    EXPECT_FALSE(LinkSwipePending());
    EXPECT_EQ(LinkSwipeMessage()[1], '8') << "the message stays readable";
}

TEST_F(FrameTest, AHeldSwipeOutlivesStrayBytesInTheNextPollButNotADamagedFrame) {
    struct Case {
        const char* name;
        std::vector<uint8_t> beforeCommand;
        std::vector<uint8_t> controls;  // written before the command
        bool stillPending;
    };
    // Stray bytes leave both the held message and its mark alone and draw no reply. A damaged
    // frame is answered with NAK and costs the held swipe, yet the command is still sent
    // successfully.
    const std::vector<Case> cases = {
        {"an EOT, then a stray byte", {EOT, 'x'}, {}, true},
        {"a stray ACK", {ACK}, {}, true},
        {"a damaged copy of a swipe", BadFrame("81.9999\x1C\x1C"), {NAK}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serial.ClearInput();
        serial.ClearWrites();
        // Drops the swipe held by the previous case, so that each case starts from the same link
        // state.
        LinkResetForTests();
        Device(DEV_MODE_NO_PAUSE);
        serial.QueueFrame("81.5555\x1C\x1C");
        ASSERT_EQ(LinkPollSwipe(250, false, true), 0);
        // Removes the writes made while setting up the swipe; the byte comparison below must see
        // only what the command and its own poll write.
        serial.ClearWrites();

        serial.Queue(c.beforeCommand);
        ASSERT_EQ(LinkSendMessage(STX, "Q40", 3, true, false), 0);
        std::vector<uint8_t> expected = c.controls;
        const std::vector<uint8_t> command = Frame("Q40");
        expected.insert(expected.end(), command.begin(), command.end());
        EXPECT_EQ(Show(serial.AllBytes()), Show(expected));
        EXPECT_EQ(LinkSwipePending(), c.stillPending);
        // Eight bytes are the start byte and the seven characters of 81.5555, which shows that the
        // original message was not overwritten.
        if (c.stillPending) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(LinkSwipeMessage()), 8),
                      "\x02"
                      "81.5555");
        }
    }
}

TEST_F(FrameTest, AnotherMessageDuringASwipePollIsThrownAway) {
    Device(DEV_MODE_NO_PAUSE);
    serial.QueueFrame("81.5555\x1C\x1C");
    ASSERT_EQ(LinkPollSwipe(250, false, true), 0);
    // A complete frame that is no swipe ends the poll as unexpected, and the swipe held from
    // before is lost with it.
    serial.QueueFrame("Z43#");
    EXPECT_EQ(LinkPollSwipe(250, false, true), LNK_UNEXPECTED);
    EXPECT_FALSE(LinkSwipePending());
}

TEST_F(FrameTest, EotDuringASwipePollEndsItOnlyWhenAsked) {
    Device(DEV_MODE_NO_PAUSE);
    serial.QueueByte(EOT);
    EXPECT_EQ(LinkPollSwipe(250, false, true), LNK_CANCEL);
    EXPECT_EQ(serial.Purges(), 1);
    serial.QueueByte(EOT);
    serial.QueueFrame("81.1\x1C\x1C");
    // With the last argument false the EOT is passed over and the same poll goes on to return the
    // swipe behind it.
    EXPECT_EQ(LinkPollSwipe(250, false, false), 0);
}

TEST_F(FrameTest, CardSlotVariantsNeedTheCardSlotUse) {
    Device(DEV_MODE_NO_PAUSE, DEV_STATE_SESSION);
    // The trailing 0 lets length -1 find the end. The explicit length 4 used further down runs
    // from STX to ETX and leaves that 0 out; both forms must send the same message.
    const uint8_t cancel[] = {STX, '7', '2', ETX, 0};
    uint8_t buffer[LINK_SMART_CARD_SIZE] = {};
    EXPECT_EQ(LinkSlotSend(cancel, -1, true), LNK_NOT_OPEN);
    EXPECT_EQ(LinkSlotReceive(buffer, LINK_SMART_CARD_SIZE, 5000, true), LNK_NOT_OPEN);
    EXPECT_TRUE(serial.Writes().empty());

    Device(DEV_MODE_NO_PAUSE, DEV_STATE_SLOT_USE);
    EXPECT_EQ(LinkSlotSend(cancel, -1, true), 0);
    EXPECT_EQ(LinkSlotSend(cancel, 4, true), 0);
    EXPECT_EQ(serial.Messages(), (std::vector<std::string>{"72", "72"}));
    serial.QueueFrame("I050");
    EXPECT_EQ(LinkSlotReceive(buffer, LINK_SMART_CARD_SIZE, 5000, true), 0);
    EXPECT_EQ(Received(buffer), "\x02I050\x03");
}

TEST_F(FrameTest, AMessageTooLongForTheFrameBufferIsOverflow) {
    Device(DEV_MODE_NO_PAUSE);
    const std::string longText(LINK_FRAME_SIZE, 'A');
    EXPECT_EQ(LinkSendMessage(STX, longText.c_str(), -1, true, false), LNK_OVERFLOW);
    // 269 characters is the longest message accepted and 270 the first refused, which pins the
    // limit from both sides.
    EXPECT_EQ(LinkSendMessage(STX, longText.c_str(), 269, true, false), 0);
    EXPECT_EQ(LinkSendMessage(STX, longText.c_str(), 270, true, false), LNK_OVERFLOW);
    // With length -1 and no NUL, the search for the end has to stop after LINK_FRAME_SIZE bytes,
    // because the vector holds no more.
    const std::vector<uint8_t> noNul(LINK_FRAME_SIZE, 'A');
    EXPECT_EQ(LinkSendFrame(noNul.data(), -1, true), LNK_OVERFLOW) << "no NUL in the frame";
}

}  // namespace
}  // namespace tk_test

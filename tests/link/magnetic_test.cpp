// Magnetic reader: the swipe wait and the tracks of the held card-swipe message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/virtual_clock.h"
#include "link/card_slot_fixture.h"
#include "link/codes.h"
#include "link/display.h"
#include "link/frame.h"
#include "link/magnetic.h"

namespace tk_test {
namespace {

// Kept as its own string because a hex escape takes in every hex digit after it: writing "\x1C"
// and "00" in one literal would make a different character.
const std::string FS = "\x1C";
const std::string kTrack2 = "4000123412341234=30121010000012300000";  // 37 characters
const std::string kTrack1 = "B4000123412341234^SILVA/JOAO^3012101";

int16_t AbortNow() {
    return 1;
}

class MagneticTest : public CardSlotFixture {
   protected:
    MagneticTest() { SlotDevice(0); }

    // Holds a swipe message as the frame layer would, pending mark consumed.
    void Hold(const std::string& fields) {
        // The split literal keeps "\x02" apart from the digits of "81.", which the hex escape
        // would otherwise swallow. The result is STX, "81.", the fields and ETX.
        const std::string frame =
            "\x02"
            "81." +
            fields + "\x03";
        // The copy has no bound of its own, so the fields must leave room in the swipe buffer for
        // STX, "81.", ETX and the LRC byte. Only the new frame's bytes are written, so the tail of
        // a longer earlier message can still lie behind it.
        std::memcpy(LinkSwipeBufferForTests(), frame.data(), frame.size());
        LinkSwipeBufferForTests()[frame.size()] = 0;  // the LRC position
        LinkSwipeConsume();
    }

    // Returns the result of MagTrackRead and hands out text only when that is 0; after an error
    // the string is empty, so no text of an earlier read survives. The size must not exceed the
    // 160 bytes of the local buffer.
    int16_t Read(int16_t track, int16_t size, std::string* out) {
        char buffer[160];
        // Filling with 'x' makes a missing NUL visible: the string built on success would then run
        // on into the x characters and fail the comparison.
        std::memset(buffer, 'x', sizeof buffer);
        int16_t r = MagTrackRead(track, size, buffer);
        *out = r == 0 ? std::string(buffer) : std::string();
        return r;
    }
};

TEST_F(MagneticTest, ASwipeMadeWhileAnotherCommandRanIsReturnedAtOnce) {
    // Field order is track 2, track 1, status of track 2, status of track 1, each closed by FS.
    // Track 2 comes first although it has the higher number.
    serial.QueueFrame("81." + kTrack2 + FS + kTrack1 + FS + "00" + FS + "00" + FS);
    ASSERT_EQ(DisplayShow("OLA"), 0);  // its swipe poll takes the message and answers ACK
    EXPECT_TRUE(LinkSwipePending());
    // Drops the display message and the ACK recorded so far, so the check for no writes covers the
    // wait alone.
    serial.ClearWrites();
    ASSERT_EQ(MagSwipeWait(30, nullptr), 0);
    EXPECT_TRUE(serial.Writes().empty()) << "nothing is sent or awaited";
    EXPECT_FALSE(LinkSwipePending());
    std::string track;
    ASSERT_EQ(Read(2, 40, &track), 0);
    EXPECT_EQ(track, kTrack2);
    ASSERT_EQ(Read(1, 80, &track), 0);
    EXPECT_EQ(track, kTrack1);
    ASSERT_EQ(Read(2, 40, &track), 0) << "reading does not consume the message";
}

TEST_F(MagneticTest, TheWaitTakesASwipeThatArrivesLater) {
    // Arrives after 3 s of a 10 s wait. The one byte then expected on the wire is 0x06, the ACK
    // for the frame.
    serial.QueueFrame("81." + kTrack2 + FS + FS + "00" + FS, 3000);
    ASSERT_EQ(MagSwipeWait(10, nullptr), 0);
    EXPECT_EQ(serial.AllBytes(), std::vector<uint8_t>{0x06});
    std::string track;
    ASSERT_EQ(Read(2, 40, &track), 0);
    EXPECT_EQ(track, kTrack2);
}

// Zero still means one read attempt of 1 ms, so a swipe already on the line has a chance to be
// taken; it does not mean waiting forever, as it does for PIN entry.
TEST_F(MagneticTest, AWaitWithTimeOutZeroPollsOnceForOneMillisecond) {
    const uint64_t start = sim::VirtualElapsedMs();
    EXPECT_EQ(MagSwipeWait(0, nullptr), LNK_TIMEOUT);
    EXPECT_EQ(sim::VirtualElapsedMs() - start, 1u);
    EXPECT_EQ(serial.Reads(), 1u);
}

TEST_F(MagneticTest, WaitEndings) {
    const uint64_t start = sim::VirtualElapsedMs();
    EXPECT_EQ(MagSwipeWait(2, nullptr), LNK_TIMEOUT);
    EXPECT_EQ(sim::VirtualElapsedMs() - start, 2000u) << "eight polls of 250 ms";
    EXPECT_TRUE(serial.Writes().empty());

    EXPECT_EQ(MagSwipeWait(5, AbortNow), LNK_CANCEL);
    EXPECT_EQ(serial.Messages(), std::vector<std::string>{"72"}) << "the cancel message";

    serial.ClearWrites();
    serial.QueueByte(0x04, 500);
    EXPECT_EQ(MagSwipeWait(5, nullptr), LNK_CANCEL);
    EXPECT_TRUE(serial.Messages().empty()) << "EOT from the PIN pad: no cancel message";

    // A complete frame with another code ends the wait with its own result instead of being
    // skipped while the remaining time runs on.
    serial.QueueFrame("Z43#", 500);
    EXPECT_EQ(MagSwipeWait(5, nullptr), LNK_UNEXPECTED);
    std::string track;
    EXPECT_EQ(Read(2, 40, &track), LNK_NO_TRACK) << "the other message is thrown away";
}

TEST_F(MagneticTest, TheWaitPollsFourTimesASecondUpToItsCap) {
    struct Case {
        int16_t t;
        uint64_t polls;
    };
    // Up to 8190 s the count is 4 x t, so 8190 gives 32760. From 8191 on it is the cap of 32767,
    // not 4 x 8191 = 32764, which makes 32767 x 250 ms the longest wait, about 8191.75 s.
    const std::vector<Case> cases = {{1, 4}, {8190, 32760}, {8191, 32767}, {20000, 32767}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const uint64_t reads = serial.Reads();
        const uint64_t start = sim::VirtualElapsedMs();
        EXPECT_EQ(MagSwipeWait(c.t, nullptr), LNK_TIMEOUT);
        EXPECT_EQ(serial.Reads() - reads, c.polls);
        EXPECT_EQ(sim::VirtualElapsedMs() - start, c.polls * 250);
    }
}

// Only a pending message is returned at once. Here the mark is already consumed, so the wait has
// to poll, and it drops the held tracks even though no new swipe comes.
TEST_F(MagneticTest, AWaitThatHasToWaitForgetsTheOlderMessage) {
    Hold(kTrack2 + FS + kTrack1 + FS + "00" + FS + "00" + FS);
    EXPECT_EQ(MagSwipeWait(0, nullptr), LNK_TIMEOUT);
    std::string track;
    EXPECT_EQ(Read(2, 40, &track), LNK_NO_TRACK);
}

TEST_F(MagneticTest, TheWaitSwitchesTheReaderOnWhileTheCardSlotUseIsOpen) {
    // The bit is added with |= so that the host session stays open; assigning it would end the
    // wait with LNK_NOT_OPEN, as in ReaderStepsNeedTheHostSession.
    DeviceCurrent()->bState |= DEV_STATE_SLOT_USE;
    EXPECT_EQ(MagSwipeWait(0, nullptr), LNK_TIMEOUT);
    EXPECT_EQ(serial.Messages(), std::vector<std::string>{"Q40"});
}

TEST_F(MagneticTest, TrackStatusRules) {
    struct Case {
        std::string fields;
        int16_t track;
        int16_t expected;
    };
    // A status is two hex digits and concerns its own track only. 0x01, 0x10 and 0x20 block the
    // track, while 0x40 and 0xC0 leave it readable; one digit or a character that is not hex
    // blocks it too. An empty field gives LNK_NO_TRACK, whereas a field that is absent or not
    // closed by FS gives LNK_NO_ANSWER.
    const std::vector<Case> cases = {
        {kTrack2 + FS + kTrack1 + FS + "00" + FS + "00" + FS, 2, 0},
        {kTrack2 + FS + kTrack1 + FS + "01" + FS + "00" + FS, 2, LNK_NO_TRACK},
        {kTrack2 + FS + kTrack1 + FS + "01" + FS + "00" + FS, 1, 0},
        {kTrack2 + FS + kTrack1 + FS + "00" + FS + "10" + FS, 1, LNK_NO_TRACK},
        {kTrack2 + FS + kTrack1 + FS + "40" + FS + "C0" + FS, 2, 0},
        {kTrack2 + FS + kTrack1 + FS + "40" + FS + "C0" + FS, 1, 0},
        {kTrack2 + FS + kTrack1 + FS + "20" + FS, 2, LNK_NO_TRACK},
        {kTrack2 + FS + kTrack1 + FS + "3" + FS, 2, LNK_NO_TRACK},
        {kTrack2 + FS + kTrack1 + FS + "x0" + FS, 2, LNK_NO_TRACK},
        {kTrack2 + FS + kTrack1 + FS + "01", 2, 0},  // no FS after the status: not examined
        {kTrack2 + FS + kTrack1 + FS + "00" + FS + "01", 1, 0},
        {kTrack2 + FS + FS + "00" + FS + "00" + FS, 1, LNK_NO_TRACK},  // empty track 1
        {kTrack2 + FS + FS + "00" + FS + "00" + FS, 2, 0},
        {FS + kTrack1 + FS + "00" + FS + "00" + FS, 2, LNK_NO_TRACK},  // empty track 2
        {kTrack2, 1, LNK_NO_ANSWER},                                   // no track 1 field
        {kTrack2, 2, LNK_NO_ANSWER},  // the message ends inside track 2
        {kTrack2 + FS + kTrack1, 1, LNK_NO_ANSWER},
        {"", 2, LNK_NO_ANSWER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(Bytes(c.fields)) + " track " + std::to_string(c.track));
        Hold(c.fields);
        std::string track;
        EXPECT_EQ(Read(c.track, 80, &track), c.expected);
    }
}

TEST_F(MagneticTest, ATrackIsCutToTheBufferSize) {
    Hold(kTrack2 + FS + kTrack1 + FS + "00" + FS + "00" + FS);
    std::string track;
    // The size counts the NUL, so 20 yields 19 characters and 2 yields one. Cutting is no error:
    // the result stays 0 and the caller isn't told that text was lost.
    ASSERT_EQ(Read(2, 20, &track), 0);
    EXPECT_EQ(track, kTrack2.substr(0, 19));
    ASSERT_EQ(Read(2, 2, &track), 0);
    EXPECT_EQ(track, "4");
    EXPECT_EQ(Read(2, 1, &track), LNK_NO_TRACK) << "room for the NUL only";
    EXPECT_EQ(Read(2, 0, &track), LNK_PARAM);
    EXPECT_EQ(MagTrackRead(2, 40, nullptr), LNK_PARAM);
}

TEST_F(MagneticTest, TrackNumbersAndTheHeldMessage) {
    std::string track;
    EXPECT_EQ(Read(2, 40, &track), LNK_NO_TRACK) << "before any swipe";
    EXPECT_EQ(Read(1, 40, &track), LNK_NO_TRACK);
    Hold(kTrack2 + FS + kTrack1 + FS + "00" + FS + "00" + FS);
    // Track 3 is a known number without support and has its own code; numbers outside 1 to 3 are
    // parameter errors.
    EXPECT_EQ(Read(3, 40, &track), LNK_UNSUPPORTED);
    EXPECT_EQ(Read(0, 40, &track), LNK_PARAM);
    EXPECT_EQ(Read(4, 40, &track), LNK_PARAM);
    EXPECT_EQ(Read(-1, 40, &track), LNK_PARAM);
}

TEST_F(MagneticTest, ReaderStepsNeedTheHostSession) {
    // Plain assignment clears the host session bit and leaves just the card slot use, which is not
    // enough for either reader call.
    DeviceCurrent()->bState = DEV_STATE_SLOT_USE;
    std::string track;
    EXPECT_EQ(MagSwipeWait(1, nullptr), LNK_NOT_OPEN);
    EXPECT_EQ(Read(2, 40, &track), LNK_NOT_OPEN);
}

}  // namespace
}  // namespace tk_test

namespace tk_test {
namespace {

// A swipe frame longer than the swipe buffer, its first field running to an FS at byte 149
// (the last byte of the buffer), so that track 1 would start just past it.
std::string OverlongSwipeMessage() {
    // STX takes index 0, "81." 1 to 3 and the 145 digits 4 to 148, which puts the FS at 149.
    std::string message = "81." + std::string(145, '4') + FS + "B123^X^3012101" + FS + "00";
    return message;
}

// Adds no members; it reuses Hold and Read for messages that must not leave track data behind.
class RejectedSwipeTest : public MagneticTest {};

TEST_F(RejectedSwipeTest, AFrameLongerThanTheSwipeBufferLeavesNoReadableSwipe) {
    serial.Queue(Frame(OverlongSwipeMessage()));
    // The overflow ends the wait at once with its own code. Both tracks must then be unreadable,
    // including track 2, whose digits would have fitted the buffer.
    ASSERT_EQ(MagSwipeWait(1, nullptr), LNK_OVERFLOW);
    std::string track;
    EXPECT_EQ(Read(1, 81, &track), LNK_NO_TRACK);
    EXPECT_EQ(Read(2, 41, &track), LNK_NO_TRACK);
}

TEST_F(RejectedSwipeTest, ASwipeWhoseEveryCopyFailsItsLrcLeavesNoReadableSwipe) {
    const std::string message = "81." + kTrack2 + FS + kTrack1 + FS + "00" + FS + "00" + FS;
    // Five damaged copies in a row end in LNK_NO_ANSWER, not LNK_TIMEOUT: something did arrive,
    // but no copy passed its check.
    for (int i = 0; i < 5; ++i) serial.Queue(BadFrame(message));
    ASSERT_EQ(MagSwipeWait(1, nullptr), LNK_NO_ANSWER);
    std::string track;
    EXPECT_EQ(Read(2, 41, &track), LNK_NO_TRACK);
    EXPECT_EQ(Read(1, 81, &track), LNK_NO_TRACK);
}

TEST_F(RejectedSwipeTest, ADamagedFrameThatEndsInATimeOutLeavesNothingOfItReadable) {
    // Hold consumes the pending mark, so byte 0 is set to 0x02 afterwards to make the message
    // pending again. The order matters, as Hold would undo the mark.
    Hold(kTrack2 + FS + kTrack1 + FS + "00" + FS + "00" + FS);
    LinkSwipeBufferForTests()[0] = 0x02;  // pending
    serial.Queue(BadFrame("81.9999=1111111" + FS + FS));
    // The poll before a command: the damaged frame is answered with NAK, then nothing comes.
    ASSERT_EQ(LinkPollSwipe(1, false, false), LNK_TIMEOUT);
    EXPECT_FALSE(LinkSwipePending()) << "the damaged frame took the held swipe's place";
    std::string track;
    EXPECT_EQ(Read(2, 41, &track), LNK_NO_TRACK);
    EXPECT_EQ(Read(1, 81, &track), LNK_NO_TRACK);
}

TEST_F(RejectedSwipeTest, TrackReadsNeverLookPastTheSwipeBuffer) {
    // A held message that fills the buffer without an end: every index stays inside it.
    uint8_t* held = LinkSwipeBufferForTests();
    std::memset(held, '4', LINK_SWIPE_SIZE);
    held[0] = 0;
    std::memcpy(&held[1], "81.", 3);
    // The only FS sits on the last byte. Track 2 is therefore closed and readable, cut to 40
    // characters, while track 1 would begin one past the end and gives LNK_NO_ANSWER. No status
    // follows, so none is examined.
    held[LINK_SWIPE_SIZE - 1] = 0x1C;
    std::string track;
    EXPECT_EQ(Read(1, 81, &track), LNK_NO_ANSWER);
    EXPECT_EQ(Read(2, 41, &track), 0);
}

}  // namespace
}  // namespace tk_test

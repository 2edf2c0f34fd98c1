// PP_iMagCardWait and PP_iMagCardRead through the scripted PIN pad.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "link/export_fixture.h"

namespace tk_test {
namespace {

// Queues swipe frames on a scripted serial line, then checks what PP_iMagCardWait reports and what
// PP_iMagCardRead returns. The wait takes in a message and later reads pick tracks out of it, so
// results depend on the latest swipe. A message starts with "81." and holds track 2, track 1 and
// their statuses, separated by FS.
const std::string FS = "\x1C";
const std::string kTrack2 = "4000123412341234=30121010000012300000";

class MagneticExportsTest : public ExportFixture {
   protected:
    MagneticExportsTest() { pad.identification = kNormalKeysId; }

    // Refills the buffer on each call, so an 'x' left in it means that byte was not written.
    int16_t Read(int16_t track, int16_t size) {
        std::memset(out, 'x', sizeof out);
        return PP_iMagCardRead(track, size, out);
    }
    char out[100];
};

TEST_F(MagneticExportsTest, ASwipeDuringADisplayIsReturnedByTheNextWait) {
    Open("1E");
    serial.QueueFrame("81." + kTrack2 + FS + "B4000^A/B^3012" + FS + "00" + FS + "00" + FS);
    ASSERT_EQ(PP_iDisplay("OLA"), PP_OK);
    // Drops what the display sent, so the empty write log below shows that the wait used the
    // stored swipe without asking the pad.
    serial.ClearWrites();
    ASSERT_EQ(PP_iMagCardWait(10, nullptr), PP_OK);
    EXPECT_TRUE(serial.Writes().empty());
    // The track has 37 characters; a size of 20 leaves 19 and the terminator.
    ASSERT_EQ(Read(PP_TRACK_2, 20), PP_OK);
    EXPECT_STREQ(out, kTrack2.substr(0, 19).c_str()) << "cut to the buffer";
    ASSERT_EQ(Read(PP_TRACK_1, 100), PP_OK);
    EXPECT_STREQ(out, "B4000^A/B^3012");
}

TEST_F(MagneticExportsTest, TrackNumbersAndMissingData) {
    Open("1E");
    EXPECT_EQ(Read(PP_TRACK_2, 40), PP_ERR_NO_TRACK) << "before any swipe";
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(Read(3, 40), PP_ERR_NOT_SUPPORTED);
    EXPECT_EQ(Read(0, 40), PP_ERR_PARAM);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(PP_iMagCardRead(2, 40, nullptr), PP_ERR_PARAM);
    EXPECT_EQ(Read(2, 0), PP_ERR_PARAM);
    EXPECT_EQ(out[0], 'x') << "no room: nothing written";

    serial.QueueFrame("81." + kTrack2 + FS + FS + "00" + FS + "00" + FS, 500);
    ASSERT_EQ(PP_iMagCardWait(5, nullptr), PP_OK);
    EXPECT_EQ(Read(PP_TRACK_1, 80), PP_ERR_NO_TRACK) << "empty track 1 field";
    EXPECT_EQ(Read(PP_TRACK_2, 80), PP_OK);

    // Each track has its own status, so 01 for track 2 leaves track 1 readable.
    serial.QueueFrame("81." + kTrack2 + FS + "B1^A^1" + FS + "01" + FS + "00" + FS, 500);
    ASSERT_EQ(PP_iMagCardWait(5, nullptr), PP_OK);
    EXPECT_EQ(Read(PP_TRACK_2, 80), PP_ERR_NO_TRACK) << "track 2 status 01";
    EXPECT_EQ(Read(PP_TRACK_1, 80), PP_OK);
    // No FS follows the track, yet the wait succeeds: the cut is reported only by the read.
    serial.QueueFrame("81." + kTrack2, 500);
    ASSERT_EQ(PP_iMagCardWait(5, nullptr), PP_OK);
    EXPECT_EQ(Read(PP_TRACK_2, 80), PP_ERR_COMM) << "the message ends inside the track";
}

TEST_F(MagneticExportsTest, WaitResults) {
    Open("1E");
    EXPECT_EQ(PP_iMagCardWait(0, nullptr), PP_ERR_TIMEOUT);
    // 0x04 is EOT, which ends the wait as a cancellation.
    serial.QueueByte(0x04, 300);
    EXPECT_EQ(PP_iMagCardWait(5, nullptr), PP_ERR_CANCELLED);
    serial.QueueFrame("Z43#", 300);
    EXPECT_EQ(PP_iMagCardWait(5, nullptr), PP_ERR_BAD_ANSWER);
}

TEST_F(MagneticExportsTest, AClosedSessionEmptiesTheOutputAndGivesNotOpen) {
    EXPECT_EQ(Read(PP_TRACK_2, 40), PP_ERR_NOT_OPEN);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(PP_iMagCardWait(1, nullptr), PP_ERR_NOT_OPEN);
}

}  // namespace
}  // namespace tk_test

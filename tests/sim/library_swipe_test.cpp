// Card swipes that the simulated PIN pad sends on its own, as the library catches them.
#include <gtest/gtest.h>

#include <string>

#include "core/virtual_clock.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

using sim::SimPad;

namespace {

// Checks, through the library's public calls, that a swipe made by the simulated pad ends
// PP_iMagCardWait and that PP_iMagCardRead then returns its tracks. The swipe comes during the
// wait in one test and before it in another; without a swipe the wait times out and there is no
// track to read. Times are those of the pad's virtual clock.
const char kSwipe[] =
    "4761739001010010=22122011143804400000\x1C"
    "B4761739001010010^CLIENTE/TESTE^22122011143800000000\x1C"
    "00\x1C"
    "00\x1C";

TEST(LibraryWithSimPadSwipes, ASwipeDuringTheWaitIsReturnedWithItsTracks) {
    SimPad pad;
    pad.swipeAt(3000, kSwipe);
    ASSERT_EQ(PP_iOpen(), PP_OK);
    ASSERT_EQ(PP_iMagCardWait(10, nullptr), PP_OK);
    EXPECT_GE(pad.nowMs(), 3000u);
    char track[80];
    // Track 2 is the first field of kSwipe and track 1 the second, each without its closing 0x1C.
    ASSERT_EQ(PP_iMagCardRead(2, sizeof track, track), PP_OK);
    EXPECT_STREQ(track, "4761739001010010=22122011143804400000");
    ASSERT_EQ(PP_iMagCardRead(1, sizeof track, track), PP_OK);
    EXPECT_STREQ(track, "B4761739001010010^CLIENTE/TESTE^22122011143800000000");
}

TEST(LibraryWithSimPadSwipes, ASwipeWhileTheHostShowsAMessageIsHeldForTheNextWait) {
    SimPad pad;
    ASSERT_EQ(PP_iOpen(), PP_OK);
    pad.swipeAt(pad.nowMs() + 100, kSwipe);
    sim::VirtualAdvance(500);  // the host is busy elsewhere
    ASSERT_EQ(PP_iDisplay("PASSE O CARTAO"), PP_OK);
    EXPECT_EQ(pad.screenLine(0), "PASSE O CARTAO  ");
    const uint64_t before = pad.nowMs();
    // The swipe is already about 400 ms old here, so even a time-out of 0 must find it.
    EXPECT_EQ(PP_iMagCardWait(0, nullptr), PP_OK);
    EXPECT_LT(pad.nowMs() - before, 5u);
}

TEST(LibraryWithSimPadSwipes, NoSwipeTimesOut) {
    SimPad pad;
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_EQ(PP_iMagCardWait(1, nullptr), PP_ERR_TIMEOUT);
    char track[80];
    EXPECT_EQ(PP_iMagCardRead(2, sizeof track, track), PP_ERR_NO_TRACK);
}

}  // namespace

// Cardholder data does not stay in the library's memory: the swipe buffer is wiped once
// PP_iGetCard has read its tracks, and every buffer of card data at PP_iClose.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "card/card_acquisition.h"
#include "config/trace.h"
#include "emv/store.h"
#include "link/frame.h"
#include "slot/exchange_trace.h"
#include "support/card_outputs.h"
#include "support/temp_config.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace {

// Both tracks of kSwipe below carry this number as plain characters, so a search for it finds any
// track text left in a buffer. Change the two constants together.
const char kPan[] = "5761739001010010";
// Each field ends with the byte 0x1C. The literal is split after every separator because a hex
// escape takes all the hex digits that follow it: written in one piece, "\x1CB5761..." would run
// on into the card number instead of ending at 1C.
const char kSwipe[] =
    "5761739001010010=22121011143804400000\x1C"
    "B5761739001010010^CLIENTE/TESTE^22121011143800000000\x1C"
    "00\x1C"
    "00\x1C";

bool AllZero(const void* bytes, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

// The string is built with an explicit length, so zero bytes inside the buffer do not end the
// search early. The text itself ends at its first zero byte.
bool Holds(const void* bytes, size_t n, const char* text) {
    const std::string s(static_cast<const char*>(bytes), n);
    return s.find(text) != std::string::npos;
}

TEST(CardDataWiping, TheSwipeIsWipedOnceReadAndTheKeptCardDataAtClose) {
    sim::SimPad pad;
    ASSERT_EQ(PP_iOpen(), PP_OK);
    // The swipe is set two seconds ahead on the pad's own clock, so it arrives while PP_iGetCard
    // is already waiting.
    pad.swipeAt(pad.nowMs() + 2000, kSwipe);
    support::CardOutputs out;
    CardRequest request = out.Request(30);
    ASSERT_EQ(PP_iGetCard(&request), PP_OK);
    EXPECT_STREQ(out.pan, kPan);
    // The caller's copy and the kept copy still hold the number at this point, which shows that
    // the wipe came after the tracks were read.
    EXPECT_TRUE(AllZero(LinkSwipeMessage(), LINK_SWIPE_SIZE)) << "the tracks have been read";
    EXPECT_STREQ(CardKept()->szPan, kPan) << "kept for the purse steps until PP_iClose";

    const uint8_t track2[] = {0x57, 0x03, 0x57, 0x61, 0x73};
    // The array is a whole data object, so + 2 skips tag and length and stores the three value
    // bytes 57 61 73. They give the store known card data to lose at PP_iClose.
    StoreAdd(0x57, 3, track2 + 2, nullptr);
    ASSERT_EQ(PP_iClose(), PP_OK);
    EXPECT_TRUE(AllZero(CardKept(), sizeof(CardKeptData)));
    EXPECT_TRUE(AllZero(LinkSwipeMessage(), LINK_SWIPE_SIZE));
    EXPECT_TRUE(AllZero(LinkAnswer(), LINK_FRAME_SIZE));
    // The search covers the full capacity. StoreLength() is 0 by now, and a search limited to it
    // would miss bytes left behind the end.
    EXPECT_FALSE(Holds(StoreBuffer(), STORE_CAPACITY, "\x57\x61\x73"));
    EXPECT_EQ(StoreLength(), 0);
}

TEST(CardDataWiping, ASwipeThrownAwayByTheNextWaitIsWiped) {
    sim::SimPad pad;
    ASSERT_EQ(PP_iOpen(), PP_OK);
    pad.swipeAt(pad.nowMs() + 100, kSwipe);
    ASSERT_EQ(PP_iMagCardWait(5, nullptr), PP_OK);
    EXPECT_TRUE(Holds(LinkSwipeMessage(), LINK_SWIPE_SIZE, kPan)) << "readable after the wait";
    // No second swipe is planned, so this wait times out. It must still clear the earlier swipe,
    // even though it brings no new one.
    EXPECT_EQ(PP_iMagCardWait(0, nullptr), PP_ERR_TIMEOUT);
    EXPECT_TRUE(AllZero(LinkSwipeMessage(), LINK_SWIPE_SIZE));
    ASSERT_EQ(PP_iClose(), PP_OK);
}

TEST(CardDataWiping, TheCardholderDataThatTheTraceMasksIsWipedAtClose) {
    tk_test::TempConfig config{""};
    sim::SimPad pad;
    ASSERT_EQ(PP_iOpen(), PP_OK);
    TraceSetFileName((config.Dir() + "/trace.log").c_str());
    // A READ RECORD answer with track 2 equivalent data, cardholder name, track 1
    // discretionary data and the PAN: the trace remembers them to mask them again later.
    const uint8_t command[] = {0x00, 0xB2, 0x01, 0x0C, 0x00};
    // The template length 0x29 is 41 bytes: 11 for tag 57, 13 for 5F20, 7 for 9F1F and 10 for 5A,
    // headers included. The last two bytes are the status word. An edit to any value needs both
    // its own length and this one changed.
    const uint8_t answer[] = {
        0x70, 0x29, 0x57, 0x09, 0x40, 0x00, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0xD3, 0x5F, 0x20,
        0x0A, 'S',  'I',  'L',  'V',  'A',  '/',  'J',  'O',  'A',  'O',  0x9F, 0x1F, 0x04, '1',
        '2',  '3',  '4',  0x5A, 0x08, 0x40, 0x00, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x90, 0x00};
    ExchangeTrace(0, 1, command, sizeof command, answer, sizeof answer);
    // Proves that something was remembered. Without this check the last expectation would also
    // pass if the trace had never picked up the values.
    EXPECT_FALSE(ExchangeRememberedIsClearForTests());
    ASSERT_EQ(PP_iClose(), PP_OK);
    TraceSetFileName("");
    EXPECT_TRUE(ExchangeRememberedIsClearForTests());
}

}  // namespace

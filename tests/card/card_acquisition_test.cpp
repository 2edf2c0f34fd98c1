// The card wait: the swipe checks against the BIN range table, the waits and their ends, the
// discarding of old swipes and keys, and the record checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "card/acquisition_fake_pad.h"
#include "card/bin_table.h"
#include "card/card_acquisition.h"
#include "support/card_tracks.h"
#include "support/counting_abort.h"

namespace tk_test {
namespace {

// The carriage return parts the two display lines. The tests compare these texts whole, both in
// the shown list and in the "display:" entries of the call list, so a changed space or break fails
// them.
const char* kPrompt = "    Insira ou\r passe o cartao";
const char* kRefusal = "Cartao com chip\rInsira o cartao";

// The fake pad is a member, so it is built before SetUp loads the BIN table. The clock, the call
// list and the outputs live for one test and carry over between the waits inside it.
class CardWaitTest : public ::testing::Test {
   protected:
    void SetUp() override { ASSERT_EQ(BinTableLoad(), PP_OK); }

    // The time-out is in seconds, while the pad's clock counts milliseconds. The record arrives
    // holding old values, such as "oldpan" and card type 7, so a test can tell an output that was
    // cleared from one that was never touched.
    CardRequest Request(int16_t timeout = 30, uint16_t mode = PP_MODE_ANY) {
        return out.Request(timeout, mode);
    }
    int Count(const std::string& text) const { return pad.Shown(text); }

    FakeCardPad pad;
    CardOutputs out;
};

// A track 1 for the PAN and service code, with the name HOLDER/CARD.
std::string Track1(const std::string& pan, const std::string& service,
                   const std::string& tail = "000") {
    return support::CardTrack1(pan, service, tail);
}
std::string Track2(const std::string& pan, const std::string& service) {
    return support::CardTrack2(pan, service);
}

// An empty track1 stands for a swipe without usable track 1 data. A case that is not accepted must
// end by the time-out, since a refusal does not end the wait.
struct SwipeCase {
    const char* name;
    uint16_t mode;
    std::string track2;
    std::string track1;
    bool accepted;
};

// The 4111 PAN lies in a range with checks and the 5500 PAN in one without. Where track 2 does not
// parse, the two tracks carry opposite service codes: 101 on track 2 with 201 on track 1 is
// refused, and the reverse is accepted, so the code must come from track 1.
TEST_F(CardWaitTest, SwipesAreRefusedOrAcceptedByTheBuiltInRange) {
    const std::string visa = "4111111111111111";
    const std::string other = "5500000000000004";
    const std::vector<SwipeCase> cases = {
        {"service code 101 accepted", 0, Track2(visa, "101"), Track1(visa, "101"), true},
        {"service code 201 refused", 0, Track2(visa, "201"), Track1(visa, "201"), false},
        {"service code 601 refused", 0, Track2(visa, "601"), Track1(visa, "601"), false},
        {"service code 221 refused", 0, Track2(visa, "221"), Track1(visa, "221"), false},
        {"track 1 ending BRZ refused with 101", 0, Track2(visa, "101"), Track1(visa, "101", "0BRZ"),
         false},
        {"BRZ not at the end accepted", 0, Track2(visa, "101"), Track1(visa, "101", "BRZ0"), true},
        {"another range is never refused", 0, Track2(other, "201"), Track1(other, "201", "0BRZ"),
         true},
        {"credit mode refuses too", 1, Track2(visa, "201"), Track1(visa, "201"), false},
        {"purse mode accepts 201", 3, Track2(visa, "201"), Track1(visa, "201"), true},
        {"purse mode accepts BRZ", 3, Track2(visa, "101"), Track1(visa, "101", "0BRZ"), true},
        {"purse mode accepts without track 1", 3, Track2(visa, "201"), "", true},
        {"track 2 unparsed: service code 201 of track 1 refused", 0, "4111X111=2512101",
         Track1(visa, "201"), false},
        {"track 2 unparsed: service code 101 of track 1 accepted", 0, "4111X111=2512201",
         Track1(visa, "101"), true},
        {"no PAN anywhere accepted", 0, "garbage", "garbage", true},
    };
    for (const SwipeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The messages add up over the waits of one pad, so without this the refusal of an earlier
        // case would be counted again.
        pad.shown.clear();
        pad.swipes = {{1500, c.track2, c.track1}};
        // A finite time-out is needed here: after a refusal no other swipe follows, and a wait
        // without limit would not return.
        CardRequest r = Request(5, c.mode);
        const int16_t rc = CardWait(&r);
        if (c.accepted) {
            EXPECT_EQ(rc, PP_OK);
            EXPECT_EQ(r.wCardType, PP_CARD_MAGNETIC);
            EXPECT_EQ(Count(kRefusal), 0);
        } else {
            // The wait goes on after the refusal, here until its deadline.
            EXPECT_EQ(rc, PP_ERR_TIMEOUT);
            EXPECT_EQ(r.wCardType, PP_CARD_NONE);
            EXPECT_EQ(Count(kRefusal), 1);
            // The outputs are cleared at the start and filled only on acceptance, so the refused
            // card's number does not reach the caller.
            EXPECT_STREQ(out.pan, "");
            EXPECT_STREQ(out.track2, "");
        }
    }
}

// After the separator come four digits of expiry and three of service code: 25121011234567 gives
// 2512 and then 101. The tracks are handed over as read, while the PAN, name and service code are
// parsed from them.
TEST_F(CardWaitTest, AnAcceptedSwipeFillsEveryOutputAndKeepsTheCardData) {
    const std::string t2 = "4111111111111111=25121011234567";
    const std::string t1 = "B4111111111111111^HOLDER/CARD^25121010000";
    pad.swipes = {{2000, t2, t1}};
    CardRequest r = Request();
    ASSERT_EQ(CardWait(&r), PP_OK);
    EXPECT_STREQ(out.pan, "4111111111111111");
    EXPECT_STREQ(out.name, "HOLDER/CARD");
    EXPECT_EQ(std::string(out.track1), t1);
    EXPECT_EQ(std::string(out.track2), t2);
    EXPECT_STREQ(out.track1Data, "");
    EXPECT_EQ(r.wCardType, PP_CARD_MAGNETIC);
    // These fields describe a chip application, so a magnetic card leaves them at zero.
    EXPECT_EQ(r.wCvmFlags, 0);
    EXPECT_EQ(r.wAppCode, 0);
    EXPECT_EQ(r.bAppByte, 0);
    EXPECT_STREQ(CardKept()->szPan, "4111111111111111");
    EXPECT_STREQ(CardKept()->szName, "HOLDER/CARD");
    EXPECT_STREQ(CardKept()->szServiceCode, "101");
    // Both tracks read with the sizes of the host's buffers.
    EXPECT_NE(std::find(pad.calls.begin(), pad.calls.end(), "read2/41"), pad.calls.end());
    EXPECT_NE(std::find(pad.calls.begin(), pad.calls.end(), "read1/81"), pad.calls.end());
}

// The 23 digits before the separator are too many for a PAN, so track 2 does not parse and track 1
// supplies both values. The raw text of track 2 is still returned to the caller.
TEST_F(CardWaitTest, TrackTwoUnparsedGivesThePanAndServiceCodeOfTrackOne) {
    pad.swipes = {{0, "12345678901234567890123=2512101", Track1("4000123412341234", "101")}};
    CardRequest r = Request();
    ASSERT_EQ(CardWait(&r), PP_OK);
    EXPECT_STREQ(out.pan, "4000123412341234");
    EXPECT_STREQ(CardKept()->szServiceCode, "101");
    EXPECT_STREQ(out.track2, "12345678901234567890123=2512101");
}

// The PAN from track 1 chooses the range, but the 201 from track 2 decides the refusal, although
// track 1 says 101. Falling back for the PAN must not replace a service code already parsed.
TEST_F(CardWaitTest, TrackTwoWithoutPanTakesOnlyThePanFromTrackOne) {
    // Track 2 parses with an empty PAN: its service code 201 still counts.
    pad.swipes = {{0, "=2512201", Track1("4000123412341234", "101")}};
    CardRequest r = Request(3);
    EXPECT_EQ(CardWait(&r), PP_ERR_TIMEOUT);
    EXPECT_EQ(Count(kRefusal), 1);
    EXPECT_STREQ(out.pan, "");
}

// The PAN is in a range without checks, so a track 1 that cannot be parsed does not stop the card.
// Its text is still passed on as read.
TEST_F(CardWaitTest, UnparsedTrackOneLeavesTheNameEmpty) {
    pad.swipes = {{0, Track2("5500000000000004", "101"), "no separators here"}};
    CardRequest r = Request();
    ASSERT_EQ(CardWait(&r), PP_OK);
    EXPECT_STREQ(out.pan, "5500000000000004");
    EXPECT_STREQ(out.name, "");
    EXPECT_STREQ(out.track1, "no separators here");
}

TEST_F(CardWaitTest, ASwipeWithoutEitherTrackEndsWithNoTrack) {
    // The last two values are the read results of track 2 and track 1. The wait reports the
    // missing track even though track 1 failed with a different code, -12.
    pad.swipes = {{0, "", "", -21, -12}};
    CardRequest r = Request();
    EXPECT_EQ(CardWait(&r), PP_ERR_NO_TRACK);
}

// A missing track 1 is an error that ends the wait at once, not a refusal: no message is shown and
// the customer gets no second try.
TEST_F(CardWaitTest, ARangeThatNeedsTrackOneEndsWithNoTrackWhenItIsMissing) {
    pad.swipes = {{0, Track2("4111111111111111", "101"), "", 0, -21}};
    CardRequest r = Request();
    EXPECT_EQ(CardWait(&r), PP_ERR_NO_TRACK);
    EXPECT_EQ(Count(kRefusal), 0);
}

TEST_F(CardWaitTest, ARefusalRestartsTheDeadline) {
    pad.swipes = {{3000, Track2("4111111111111111", "201"), ""}};
    pad.swipes.front().track1 = Track1("4111111111111111", "201");
    CardRequest r = Request(5);
    EXPECT_EQ(CardWait(&r), PP_ERR_TIMEOUT);
    // Refused at 3 s; the five seconds start again from there.
    EXPECT_GE(pad.NowMs(), 8000u);
    // A deadline counted from the start would end near 5000 ms. The restart gives 3000 + 5000 =
    // 8000, and the upper limit leaves two seconds for the last pass.
    EXPECT_LT(pad.NowMs(), 10000u);
}

TEST_F(CardWaitTest, TimeOutFiveEndsAfterFiveSecondsOfVirtualTime) {
    CardRequest r = Request(5);
    EXPECT_EQ(CardWait(&r), PP_ERR_TIMEOUT);
    EXPECT_GE(pad.NowMs(), 5000u);
    EXPECT_LT(pad.NowMs(), 7000u);
    // The prompt is shown once before the passes and is not drawn again in each of them.
    EXPECT_EQ(pad.shown, std::vector<std::string>{kPrompt});
}

TEST_F(CardWaitTest, TimeOutZeroWaitsUntilACardComes) {
    pad.cardAtMs = 600000;  // ten minutes
    CardRequest r = Request(0);
    EXPECT_EQ(CardWait(&r), CARD_WAIT_CHIP_INSERTED);
    EXPECT_GE(pad.NowMs(), 600000u);
}

TEST_F(CardWaitTest, ANegativeTimeOutWaitsWithoutLimitToo) {
    // With no deadline, something else must end the wait, here the cancel key at 400 seconds.
    pad.keys = {{400000, PP_ERR_CANCELLED}};
    CardRequest r = Request(-1);
    EXPECT_EQ(CardWait(&r), PP_ERR_CANCELLED);
    EXPECT_GE(pad.NowMs(), 400000u);
}

TEST_F(CardWaitTest, TheCancelKeyEndsTheWait) {
    // Neither the digit nor the value 0 ends the wait. The empty list at the end shows that both
    // were read and dropped before the cancel key was reached.
    pad.keys = {{2500, '5'}, {2600, 0}, {4000, PP_ERR_CANCELLED}};
    CardRequest r = Request(0);
    EXPECT_EQ(CardWait(&r), PP_ERR_CANCELLED);
    EXPECT_TRUE(pad.keys.empty());
}

using support::CountingAbort;

TEST_F(CardWaitTest, TheAbortCallbackEndsTheWait) {
    CountingAbort::Arm(3);
    CardRequest r = Request(0);
    r.pfnAbort = CountingAbort::Callback;
    EXPECT_EQ(CardWait(&r), PP_ERR_CANCELLED);
    // The third call asks for the end, and the exact count shows that the callback is not asked
    // again afterwards.
    EXPECT_EQ(CountingAbort::Calls(), 3);
}

TEST_F(CardWaitTest, TheAbortCallbackIsAskedAfterTheSlot) {
    // The swipe wait here ignores the callback; the wait itself asks it after the presence.
    CountingAbort::Arm(3, 2);
    CardRequest r = Request(0);
    r.pfnAbort = CountingAbort::Callback;
    // A time-out from the swipe wait means only that no card was swiped in this pass, so the wait
    // goes on to the slot instead of returning it.
    pad.magWaitResult = PP_ERR_TIMEOUT;
    EXPECT_EQ(CardWait(&r), PP_ERR_CANCELLED);
    ASSERT_GE(pad.calls.size(), 2u);
    EXPECT_EQ(pad.calls.back(), "cap0/768");
}

// The first mag0 and key0 look for old input and find none. After the prompt, a pass polls the
// keys, then waits for a swipe, then checks the slot, so even a card already inserted is found
// only at the end of the pass.
TEST_F(CardWaitTest, ACardAlreadyInTheSlotIsFoundInTheFirstPass) {
    pad.cardAtMs = 0;
    CardRequest r = Request();
    EXPECT_EQ(CardWait(&r), CARD_WAIT_CHIP_INSERTED);
    const std::vector<std::string> expected = {"mag0", "key0", std::string("display:") + kPrompt,
                                               "key0", "mag1", "cap0/768"};
    EXPECT_EQ(pad.calls, expected);
}

// Discarding goes on until a call finds nothing: two old swipes take three calls and four old keys
// take five. An old cancel key or a 0 among them neither ends the wait nor stops the discarding.
// The key0 after the prompt belongs to the first pass.
TEST_F(CardWaitTest, OldSwipesAndKeysAreThrownAwayBeforeThePrompt) {
    pad.oldSwipes = 2;
    pad.oldKeys = {'1', PP_ERR_CANCELLED, 0, 8};
    pad.cardAtMs = 0;
    CardRequest r = Request();
    EXPECT_EQ(CardWait(&r), CARD_WAIT_CHIP_INSERTED);
    const std::vector<std::string> expected = {"mag0", "mag0", "mag0",
                                               "key0", "key0", "key0",
                                               "key0", "key0", std::string("display:") + kPrompt,
                                               "key0", "mag1", "cap0/768"};
    EXPECT_EQ(pad.calls, expected);
}

// Input that never runs dry must not hold back the prompt. The swipe calls are counted exactly;
// for the keys, the prompt appearing at all shows that their discarding stopped too.
TEST_F(CardWaitTest, OldSwipesAndKeysThatNeverStopAreThrownAwayAtMostSixtyFourEach) {
    pad.oldSwipes = 1000;
    pad.waitKeyResult = '5';  // a stuck key
    pad.keyPollMs = 20;
    CardRequest r = Request(5);
    EXPECT_EQ(CardWait(&r), PP_ERR_TIMEOUT);
    EXPECT_EQ(std::count(pad.calls.begin(), pad.calls.end(), "mag0"), PAD_STALE_INPUT_MAX);
    EXPECT_EQ(pad.shown, std::vector<std::string>{kPrompt});
}

TEST_F(CardWaitTest, AStuckKeyDoesNotHoldTheWaitPastTheDeadlineOrTheCallback) {
    pad.waitKeyResult = '5';
    // Each key poll moves the virtual clock by 20 ms. Without that the time would stand still
    // while the key repeats, and the deadline would never come.
    pad.keyPollMs = 20;
    CardRequest timed = Request(5);
    EXPECT_EQ(CardWait(&timed), PP_ERR_TIMEOUT);
    EXPECT_GE(pad.NowMs(), 5000u);
    EXPECT_LT(pad.NowMs(), 7000u);
    EXPECT_EQ(pad.magWaits, 0);  // no pass got past the key poll

    CountingAbort::Arm(3);
    // The stuck key is still set and this wait has no deadline, so only the callback can end it.
    // It must therefore be asked even in passes that stop at the key poll.
    CardRequest untimed = Request(0);
    untimed.pfnAbort = CountingAbort::Callback;
    EXPECT_EQ(CardWait(&untimed), PP_ERR_CANCELLED);
    EXPECT_EQ(CountingAbort::Calls(), 3);
}

// The member pointer names the fake's result to be set, so one loop can make each pad call fail in
// turn. promptShown tells whether the failure comes before or after the prompt.
struct FailureCase {
    const char* name;
    int16_t FakeCardPad::*field;
    int16_t value;
    bool promptShown;
};

TEST_F(CardWaitTest, FailuresOfThePinPadCallsEndTheWait) {
    const std::vector<FailureCase> cases = {
        {"discarding swipes", &FakeCardPad::magWaitZeroResult, PP_ERR_COMM, false},
        {"discarding keys", &FakeCardPad::waitKeyResult, PP_ERR_INTERNAL, false},
        {"swipe wait", &FakeCardPad::magWaitResult, PP_ERR_BAD_ANSWER, true},
        {"swipe wait cancelled", &FakeCardPad::magWaitResult, PP_ERR_CANCELLED, true},
        {"card presence", &FakeCardPad::capabilityResult, PP_ERR_COMM, true},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCardPad& p = pad;
        // The cases share one pad, so the results of the previous case are reset first. Otherwise
        // a failed discard would end each later case before its own call was reached.
        p.magWaitZeroResult = p.waitKeyResult = p.magWaitResult = p.capabilityResult = 0;
        p.shown.clear();
        p.*(c.field) = c.value;
        CardRequest r = Request(0);
        EXPECT_EQ(CardWait(&r), c.value);
        EXPECT_EQ(!p.shown.empty(), c.promptShown);
    }
}

TEST_F(CardWaitTest, AKeyErrorDuringTheWaitEndsIt) {
    // The error comes three seconds in, after the old keys were discarded, so it is the key poll
    // of a pass that returns it.
    pad.keys = {{3000, PP_ERR_INTERNAL}};
    CardRequest r = Request(0);
    EXPECT_EQ(CardWait(&r), PP_ERR_INTERNAL);
}

TEST_F(CardWaitTest, AFailedPromptIsReturned) {
    pad.failDisplayOf = kPrompt;
    // A card is in the slot, so a wait that went on after the failed display would report it. The
    // fake's own error code comes back instead, and no swipe wait is started.
    pad.cardAtMs = 0;
    CardRequest r = Request();
    EXPECT_EQ(CardWait(&r), -12);
    EXPECT_EQ(pad.magWaits, 0);
}

// The first swipe is refused and its message fails, yet the second one at 2000 ms is accepted.
// Unlike the prompt, the refusal message has its result ignored.
TEST_F(CardWaitTest, AFailedRefusalMessageDoesNotEndTheWait) {
    pad.failDisplayOf = kRefusal;
    pad.swipes = {{0, Track2("4111111111111111", "201"), Track1("4111111111111111", "201")},
                  {2000, Track2("4111111111111111", "101"), Track1("4111111111111111", "101")}};
    CardRequest r = Request();
    EXPECT_EQ(CardWait(&r), PP_OK);
    EXPECT_STREQ(out.pan, "4111111111111111");
}

// The outputs are cleared before the mode is checked, so a caller never reads old card data after
// this error. No pad call is made.
TEST_F(CardWaitTest, AModeAboveThreeIsRefusedWithTheOutputsCleared) {
    CardRequest r = Request(30, 4);
    EXPECT_EQ(CardWait(&r), PP_ERR_PARAM);
    EXPECT_STREQ(out.pan, "");
    EXPECT_STREQ(out.track1, "");
    EXPECT_STREQ(out.track2, "");
    EXPECT_STREQ(out.name, "");
    EXPECT_STREQ(out.track1Data, "");
    EXPECT_EQ(r.wCardType, 0);
    EXPECT_EQ(r.wCvmFlags, 0);
    EXPECT_EQ(r.wAppCode, 0);
    EXPECT_EQ(r.bAppByte, 0);
    EXPECT_TRUE(pad.calls.empty());
}

// The size is checked before anything is written, because the place of the fields cannot be relied
// on in a record of another size. This is why the old values stay here, while a wrong mode clears
// them.
TEST_F(CardWaitTest, ARecordNotOfTheNaturalFormIsRefusedUntouched) {
    for (uint16_t size : {0, 40, 41, 43, 45}) {
        SCOPED_TRACE(size);
        // The size of the record depends on the width of its pointers, so a size in this list may
        // be the right one in some builds and is passed over there.
        if (size == sizeof(CardRequest)) continue;
        CardRequest r = Request();
        r.wSize = size;
        EXPECT_EQ(CardWait(&r), PP_ERR_PARAM);
        EXPECT_STREQ(out.pan, "oldpan");
        EXPECT_EQ(r.wCardType, 7);
    }
    EXPECT_TRUE(pad.calls.empty());
}

// The kept card data outlives a wait and is replaced on acceptance only. The second swipe is set
// at the current time because the clock runs on from the first wait.
TEST_F(CardWaitTest, ARefusedSwipeLeavesTheKeptCardDataOfTheLastAcceptedCard) {
    pad.swipes = {{0, Track2("5500000000000004", "101"), Track1("5500000000000004", "101")}};
    CardRequest first = Request();
    ASSERT_EQ(CardWait(&first), PP_OK);
    pad.swipes = {
        {pad.NowMs(), Track2("4111111111111111", "201"), Track1("4111111111111111", "201")}};
    CardRequest second = Request(3);
    EXPECT_EQ(CardWait(&second), PP_ERR_TIMEOUT);
    EXPECT_EQ(Count(kRefusal), 1);
    EXPECT_STREQ(CardKept()->szPan, "5500000000000004");
    EXPECT_STREQ(CardKept()->szServiceCode, "101");
}

// The refusal restarts a deadline only if there was one. Adding a time-out of zero to the current
// time would end this wait at about one second instead of at the cancel key.
TEST_F(CardWaitTest, ARefusalWithoutATimeOutSetsNoDeadline) {
    pad.swipes = {{1000, Track2("4111111111111111", "201"), Track1("4111111111111111", "201")}};
    pad.keys = {{300000, PP_ERR_CANCELLED}};
    CardRequest r = Request(0);
    EXPECT_EQ(CardWait(&r), PP_ERR_CANCELLED);
    EXPECT_EQ(Count(kRefusal), 1);
    EXPECT_GE(pad.NowMs(), 300000u);
}

TEST_F(CardWaitTest, NullOutputsAreNotProduced) {
    pad.swipes = {{0, Track2("4111111111111111", "101"), Track1("4111111111111111", "101")}};
    CardRequest r{};
    // The zeroed record has null output pointers, but its size must still be set or it would be
    // refused. The kept data is filled without the caller's buffers.
    r.wSize = PP_CARD_REQUEST_SIZE;
    r.iTimeout = 10;
    ASSERT_EQ(CardWait(&r), PP_OK);
    EXPECT_EQ(r.wCardType, PP_CARD_MAGNETIC);
    EXPECT_STREQ(CardKept()->szPan, "4111111111111111");
}

// BIN range file with one range per flag combination under test: 51 (0x03), 52 (0x02),
// 53 (0x06), 54 (0x04), 55 (0x00), 56 (0xF8: bits without meaning).
std::vector<uint8_t> FlagRangesFile() {
    std::vector<uint8_t> records;
    const uint8_t ranges[][2] = {{0x51, 0x03}, {0x52, 0x02}, {0x53, 0x06},
                                 {0x54, 0x04}, {0x55, 0x00}, {0x56, 0xF8}};
    for (const auto& r : ranges) {
        // A record holds three bytes for the first prefix, three for the last, and the flags. The
        // digits are packed two to a byte: 0x51 gives 510000 to 519999, which holds the PAN
        // 5100000000000001.
        const uint8_t record[BIN_RECORD_SIZE] = {r[0], 0x00, 0x00, r[0], 0x99, 0x99, r[1]};
        records.insert(records.end(), record, record + BIN_RECORD_SIZE);
    }
    return BinFileOf(records);
}

// The configuration names the file, which must be written before the table is loaded. The count of
// six confirms that the ranges come from this file and not from the built-in table.
class CardWaitFlagsTest : public ::testing::Test {
   protected:
    CardWaitFlagsTest() : pad("[General]\r\nBINFile=flags.bin\r\n") {}
    void SetUp() override {
        pad.WriteFile("flags.bin", FlagRangesFile());
        ASSERT_EQ(BinTableLoad(), PP_OK);
        ASSERT_EQ(BinTableCount(), 6);
    }
    FakeCardPad pad;
    CardOutputs out;
};

// A refusal shows its message and then runs into the time-out; a missing track ends the wait with
// its own error and no message.
enum Verdict { kAccepted, kRefused, kNoTrack };

// The order shows in cases where two flags would give different results. With 0x03 and no track 1
// the card is refused, so 0x01 is tested before 0x02. With 0x06, code 201 and no track 1 the
// result is the missing track, so 0x02 is tested before 0x04.
TEST_F(CardWaitFlagsTest, TheFlagsAreTestedChipFirstThenTrackOneThenServiceCode) {
    struct Case {
        const char* name;
        std::string pan;
        std::string service;
        std::string track1Tail;  // "" with `noTrack1`: track 1 cannot be read
        bool noTrack1;
        Verdict verdict;
    };
    const std::vector<Case> cases = {
        {"0x01 refuses before track 1 is asked for", "5100000000000001", "101", "", true, kRefused},
        {"0x02 without track 1 ends with -21", "5200000000000001", "101", "", true, kNoTrack},
        {"0x02 refuses a track 1 ending BRZ", "5200000000000001", "101", "0BRZ", false, kRefused},
        {"0x02 alone ignores the service code", "5200000000000001", "201", "000", false, kAccepted},
        {"0x06 asks for track 1 before the service code", "5300000000000001", "201", "", true,
         kNoTrack},
        {"0x06 refuses service code 601", "5300000000000001", "601", "000", false, kRefused},
        {"0x04 refuses 201 without track 1", "5400000000000001", "201", "", true, kRefused},
        {"0x04 refuses 601", "5400000000000001", "601", "000", false, kRefused},
        {"0x04 accepts 101", "5400000000000001", "101", "0BRZ", false, kAccepted},
        {"0x04 accepts 501", "5400000000000001", "501", "000", false, kAccepted},
        {"no flags accept", "5500000000000001", "201", "0BRZ", false, kAccepted},
        {"bits without meaning accept", "5600000000000001", "201", "0BRZ", false, kAccepted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pad.shown.clear();
        // The clock is not set back between cases, so each swipe is placed at the present moment.
        FakeSwipe swipe{pad.NowMs(), Track2(c.pan, c.service), ""};
        if (c.noTrack1) {
            swipe.track1Result = PP_ERR_NO_TRACK;
        } else {
            swipe.track1 = Track1(c.pan, c.service, c.track1Tail);
        }
        pad.swipes = {swipe};
        // Two seconds keep the refused cases short, since they last until the deadline.
        CardRequest r = out.Request(2);
        const int16_t rc = CardWait(&r);
        switch (c.verdict) {
            case kAccepted:
                EXPECT_EQ(rc, PP_OK);
                EXPECT_STREQ(out.pan, c.pan.c_str());
                break;
            case kRefused:
                EXPECT_EQ(rc, PP_ERR_TIMEOUT);
                EXPECT_EQ(pad.Shown(kRefusal), 1);
                break;
            case kNoTrack:
                EXPECT_EQ(rc, PP_ERR_NO_TRACK);
                EXPECT_EQ(pad.Shown(kRefusal), 0);
                break;
        }
    }
}

}  // namespace
}  // namespace tk_test

// Keys: both key tables through PP_iWaitKey, the key buffer, the waits and their ends.
#include <gtest/gtest.h>

#include "core/virtual_clock.h"
#include "link/codes.h"
#include "link/export_fixture.h"
#include "link/keys.h"

namespace tk_test {
namespace {

using KeysTest = ExportFixture;

// Exercises key input mostly through PP_iWaitKey, with a scripted pad answering over the scripted
// serial line. Setting pad.identification before Open selects how keys arrive: either the pad is
// asked with Z42 and answers with one key, or keys are fetched from its buffer with Z441. Open
// discards the opening traffic, so pad.received holds just the messages of the wait under test. A
// pad.custom handler returns true when it has dealt with a message itself and false to leave it to
// the pad's own script.
int g_abortCalls = 0;
// A nonzero return ends the wait. The counter lets a test check how often the wait asked.
int16_t TK_API AbortAtOnce() {
    ++g_abortCalls;
    return 1;
}

struct KeyCase {
    char key;
    int16_t normal;    // host value answered to a key wait
    int16_t buffered;  // host value of a buffered key
};

// The two tables part at '?' (-3 or -7) and 'X' (-7 or '0'). Digits keep their character code, so
// the key '0' gives 48 and cannot be confused with '#', which gives 0.
const std::vector<KeyCase> kKeyCases = {
    {'#', 0, 0},   {'*', 8, 8},    {'A', 1, 1},     {'B', 2, 2},     {'C', 3, 3},     {'D', -4, -4},
    {'?', -3, -7}, {'X', -7, '0'}, {'0', '0', '0'}, {'5', '5', '5'}, {'9', '9', '9'}, {'E', -7, -7},
};

TEST_F(KeysTest, KeysAnsweredToAKeyWaitReachTheHostByTheNormalTable) {
    // Must be set before Open, because the identification read while opening decides the key mode.
    pad.identification = kNormalKeysId;
    Open("1E");
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.key);
        pad.keys = {c.key};
        EXPECT_EQ(PP_iWaitKey(10, nullptr), c.normal);
    }
}

TEST_F(KeysTest, BufferedKeysReachTheHostByTheKeyBufferTable) {
    pad.identification = kBufferedKeysId;
    Open("1E");
    ASSERT_NE(DeviceMode() & DEV_MODE_KEY_BUFFER, 0);
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.key);
        pad.keys = {c.key};
        EXPECT_EQ(PP_iWaitKey(10, nullptr), c.buffered);
    }
}

TEST_F(KeysTest, KeyValuesOfBytesAboveAsciiFollowEachTable) {
    EXPECT_EQ(KeyValueNormal(0xC1), 0xC1);
    // A byte above 0x7F is no key: both tables give its unsigned code (an unknown key, -7 at
    // the host), so that it can never read as a link code such as a cancel (0x9F, -97).
    EXPECT_EQ(KeyValueBuffered(0xC1), 0xC1);
    EXPECT_EQ(KeyValueBuffered(0x9F), 0x9F);
}

TEST_F(KeysTest, AKeyWaitAsksThePadWithItsTimeOutInThreeDigits) {
    pad.identification = kNormalKeysId;
    Open("1E");
    struct Case {
        int16_t t;
        const char* message;
    };
    // The time-out is zero-padded to three digits and capped at 255; a negative value also becomes
    // 255. So 10 gives Z42010, while 256 and -1 both give Z42255.
    for (Case c : {Case{10, "Z42010"}, Case{255, "Z42255"}, Case{256, "Z42255"}, Case{-1, "Z42255"},
                   Case{1, "Z42001"}}) {
        SCOPED_TRACE(c.t);
        pad.received.clear();
        pad.keys = {'1'};
        EXPECT_EQ(PP_iWaitKey(c.t, nullptr), '1');
        EXPECT_EQ(pad.received, std::vector<std::string>{c.message});
    }
}

TEST_F(KeysTest, TimeOutZeroIsRefusedAtOnceExceptOnModelC) {
    pad.identification = kBufferedKeysId;
    Open("1E");
    // The refusal comes before any traffic, even though this pad has key-buffer mode on.
    EXPECT_EQ(PP_iWaitKey(0, nullptr), PP_ERR_TIMEOUT);
    EXPECT_TRUE(serial.Writes().empty());
}

TEST_F(KeysTest, TimeOutZeroInKeyBufferModeMakesOneFetch) {
    Open("1CHIP");
    // Taken after Open, since opening the session uses virtual time of its own.
    const uint64_t before = sim::VirtualElapsedMs();
    const uint64_t slept = sim::VirtualSleptMs();
    EXPECT_EQ(PP_iWaitKey(0, nullptr), PP_ERR_TIMEOUT);
    EXPECT_EQ(pad.received, std::vector<std::string>{"Z441"});
    EXPECT_EQ(sim::VirtualSleptMs(), slept) << "no pause on model C, no poll pause";
    EXPECT_EQ(sim::VirtualElapsedMs() - before, 1u) << "only the 1 ms swipe poll";
}

TEST_F(KeysTest, AFetchOfTwoKeysServesTwoWaitsWithoutFurtherMessages) {
    Open("1CHIP");
    pad.custom = [&](const std::string& m) {
        if (m != "Z441") return false;
        // The answer is Z45, the count 02 and the keys '1' and '#'. The first wait returns '1' and
        // leaves '#' buffered; the second returns its value 0, which is a key and not an empty
        // result.
        serial.QueueFrame(
            "Z4502"
            "1#");
        return true;
    };
    EXPECT_EQ(PP_iWaitKey(0, nullptr), '1');
    EXPECT_EQ(PP_iWaitKey(0, nullptr), 0);
    EXPECT_EQ(pad.received, std::vector<std::string>{"Z441"});
}

TEST_F(KeysTest, AKeyBufferAnswerTakesOnlyTheKeysItHoldsAndRoom) {
    Open("1CHIP");
    struct Case {
        std::string answer;
        int32_t count;
    };
    // The number stored is the smallest of the count sent, the keys present and the 16 places: a
    // count of 05 with two keys stores 2, and 20 keys store 16. A count that is missing or not
    // numeric stores nothing, yet the fetch itself still succeeds.
    const std::vector<Case> cases = {
        {"Z4505"
         "12",
         2},  // count beyond the keys sent
        {"Z45x2"
         "12",
         0},                                   // not two decimal digits
        {"Z4520" + std::string(20, '7'), 16},  // the buffer holds 16
        {"Z45", 0},                            // no count at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Empties the buffer so that keys from the previous case do not add to the count.
        KeyBufferClear();
        pad.custom = [&](const std::string& m) {
            if (m != "Z441") return false;
            serial.QueueFrame(c.answer);
            return true;
        };
        EXPECT_EQ(KeyFetch(), 0);
        EXPECT_EQ(DeviceCurrent()->lKeyCount, c.count);
    }
}

TEST_F(KeysTest, AKeyFetchOfAnotherAnswerIsUnexpected) {
    Open("1CHIP");
    pad.custom = [&](const std::string& m) {
        if (m != "Z441") return false;
        serial.QueueFrame("Z43#");
        return true;
    };
    EXPECT_EQ(PP_iWaitKey(0, nullptr), PP_ERR_BAD_ANSWER);
}

TEST_F(KeysTest, KeyFetchNeedsKeyBufferMode) {
    pad.identification = kNormalKeysId;
    Open("1E");
    EXPECT_EQ(KeyFetch(), LNK_UNSUPPORTED);
}

TEST_F(KeysTest, KeyBufferModePollsEveryHundredMillisecondsUntilTheTimeOutHasPassed) {
    Open("1CHIP");
    // At 101 ms a round, 2 s allows 2000 / 101 = 19 full rounds and 10 s allows 99, so 19 to 21
    // and 99 to 101 fetches are accepted.
    for (int16_t t : {int16_t(2), int16_t(10)}) {
        SCOPED_TRACE(t);
        pad.received.clear();
        const uint64_t start = sim::VirtualElapsedMs();
        EXPECT_EQ(PP_iWaitKey(t, nullptr), PP_ERR_TIMEOUT);
        const uint64_t waited = sim::VirtualElapsedMs() - start;
        EXPECT_GE(waited, t * 1000u) << "the customer gets the whole time the host asked for";
        EXPECT_LE(waited, t * 1000u + 2u) << "the last fetch and its 1 ms swipe poll";
        // a fetch (1 ms swipe poll) then 100 ms, 101 ms a round; the last pause is shortened
        // to what is left, and one more fetch follows it
        EXPECT_GE(pad.received.size(), t * 1000u / 101u);
        EXPECT_LE(pad.received.size(), t * 1000u / 101u + 2u);
    }
}

TEST_F(KeysTest, AnAbortInKeyBufferModeSendsNothing) {
    Open("1CHIP");
    g_abortCalls = 0;
    // The first fetch finds no key, then the callback is asked once and ends the wait. No key
    // request is open at the pad, so there is no 72 to send.
    EXPECT_EQ(PP_iWaitKey(5, AbortAtOnce), PP_ERR_CANCELLED);
    EXPECT_EQ(pad.received, std::vector<std::string>{"Z441"});
    EXPECT_EQ(g_abortCalls, 1);
}

TEST_F(KeysTest, AnAbortInNormalModeSendsTheCancelMessage) {
    pad.identification = kNormalKeysId;
    Open("1E");
    // Claims the key request without queuing an answer, which keeps the pad silent. The 72 that
    // follows is not claimed and goes to the pad's own script.
    pad.custom = [](const std::string& m) { return m.compare(0, 3, "Z42") == 0; };
    EXPECT_EQ(PP_iWaitKey(5, AbortAtOnce), PP_ERR_CANCELLED);
    EXPECT_EQ(pad.received, (std::vector<std::string>{"Z42005", "72"}));
}

TEST_F(KeysTest, ASilentPadIsWaitedOneAndAHalfTimesTheTimeOutThenCancelled) {
    pad.identification = kNormalKeysId;
    Open("1E");
    pad.custom = [](const std::string& m) { return m.compare(0, 3, "Z42") == 0; };
    const uint64_t start = sim::VirtualElapsedMs();
    // A pad that never answers is reported as a communication error, not as a customer who pressed
    // nothing.
    EXPECT_EQ(PP_iWaitKey(4, nullptr), PP_ERR_COMM);
    EXPECT_EQ(pad.received, (std::vector<std::string>{"Z42004", "72"}));
    // the request (pauses and ACK) then 24 slices of 250 ms, then the cancel message.
    const uint64_t waited = sim::VirtualElapsedMs() - start;
    // 4 s times one and a half is 6000 ms, or 24 slices of 250 ms. The 400 ms of slack covers the
    // exchange of the request and of the cancel message.
    EXPECT_GE(waited, 6000u);
    EXPECT_LT(waited, 6000u + 400u);
}

TEST_F(KeysTest, EotInsteadOfTheKeyIsCancelWithoutTheCancelMessage) {
    pad.identification = kNormalKeysId;
    Open("1E");
    pad.custom = [&](const std::string& m) {
        if (m.compare(0, 3, "Z42") != 0) return false;
        // The pad ends the request itself with EOT after 500 ms, so the host has nothing left to
        // cancel.
        serial.QueueByte(0x04, 500);
        return true;
    };
    EXPECT_EQ(PP_iWaitKey(5, nullptr), PP_ERR_CANCELLED);
    EXPECT_EQ(pad.received, std::vector<std::string>{"Z42005"});
}

TEST_F(KeysTest, AnAnswerOfAnotherKindIsCancelledAndBadAnswer) {
    pad.identification = kNormalKeysId;
    Open("1E");
    pad.custom = [&](const std::string& m) {
        if (m.compare(0, 3, "Z42") != 0) return false;
        // A well-formed frame, but not an answer to Z42. The request is cancelled with 72 before
        // the error is returned.
        serial.QueueFrame("Z51#");
        return true;
    };
    EXPECT_EQ(PP_iWaitKey(5, nullptr), PP_ERR_BAD_ANSWER);
    EXPECT_EQ(pad.received, (std::vector<std::string>{"Z42005", "72"}));
}

TEST_F(KeysTest, TheKeyWaitNeedsTheHostSession) {
    // Sets the device state directly, without Open, and calls KeyWait below the exports, so the
    // result is a link code. Card slot use alone does not permit a key wait.
    Device(0, DEV_STATE_SLOT_USE);
    EXPECT_EQ(KeyWait(5, nullptr), LNK_NOT_OPEN);
}

}  // namespace
}  // namespace tk_test

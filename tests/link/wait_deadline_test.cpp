// Every wait of the link ends by its deadline on the clock, whatever arrives on the line, and
// the waits for the customer ask the host's abort callback at least every 250 ms meanwhile.
#include <gtest/gtest.h>

#include <vector>

#include "core/virtual_clock.h"
#include "link/codes.h"
#include "link/display.h"
#include "link/frame.h"
#include "link/keys.h"
#include "link/link_fixture.h"
#include "link/magnetic.h"

namespace tk_test {
namespace {

const uint8_t ACK = 0x06;
const uint32_t kNoiseGapMs = 50;

std::vector<uint64_t> g_askedAt;
int16_t RecordAsk() {
    g_askedAt.push_back(sim::VirtualElapsedMs());
    return 0;
}

class WaitDeadlineTest : public LinkFixture {
   protected:
    WaitDeadlineTest() { g_askedAt.clear(); }

    // One byte that is neither a start byte nor a control byte every 50 ms, for `ms`.
    void Noise(uint32_t ms, uint8_t byte = 'x') {
        for (uint32_t t = 0; t < ms; t += kNoiseGapMs) serial.QueueByte(byte, t);
    }
    uint64_t Since(uint64_t start) const { return sim::VirtualElapsedMs() - start; }
};

TEST_F(WaitDeadlineTest, TheAcknowledgementWaitIsNotProlongedByNoise) {
    Device(DEV_MODE_NO_PAUSE);
    serial.autoAck = false;
    Noise(60000);
    const uint64_t start = sim::VirtualElapsedMs();
    EXPECT_EQ(DisplayShow("OLA"), LNK_NO_ANSWER);
    EXPECT_LE(Since(start), LINK_ACK_WAIT_MS + 100u);
}

TEST_F(WaitDeadlineTest, TheStartByteWaitIsNotProlongedByNoiseNorByEots) {
    Device(DEV_MODE_NO_PAUSE);
    for (uint8_t byte : {uint8_t('x'), uint8_t(0x04)}) {
        SCOPED_TRACE(byte);
        serial.ClearInput();
        Noise(60000, byte);
        const uint64_t start = sim::VirtualElapsedMs();
        EXPECT_EQ(LinkPollSwipe(LINK_SLICE_MS, false, false), LNK_TIMEOUT);
        EXPECT_LE(Since(start), LINK_SLICE_MS + kNoiseGapMs);
    }
}

TEST_F(WaitDeadlineTest, AFrameThatNeverEndsIsGivenUpWithinItsFrameTime) {
    Device(DEV_MODE_NO_PAUSE);
    serial.QueueByte(0x02);
    Noise(60000);
    const uint64_t start = sim::VirtualElapsedMs();
    EXPECT_EQ(LinkReceiveAnswer(LINK_SLICE_MS, true), LNK_TIMEOUT);
    // the frame time, the NAK, then 1000 ms for the start byte of a copy that never comes
    EXPECT_LE(Since(start), static_cast<uint64_t>(LinkFrameTimeMs(LINK_FRAME_CAPACITY)) +
                                LINK_BYTE_WAIT_MS + kNoiseGapMs);
}

TEST_F(WaitDeadlineTest, AKeyWaitEndsAtOneAndAHalfTimesItsTimeOutDespiteNoise) {
    Device(DEV_MODE_NO_PAUSE);
    serial.onMessage = [this](const std::string& m, uint8_t) {
        serial.ClearInput();
        serial.QueueByte(ACK);
        if (m.compare(0, 3, "Z42") == 0) Noise(60000);
    };
    const uint64_t start = sim::VirtualElapsedMs();
    EXPECT_EQ(KeyWait(1, nullptr), LNK_NO_ANSWER);
    EXPECT_LE(Since(start), 1500u + 300u) << "1.5 s, then the cancel message";
}

TEST_F(WaitDeadlineTest, ASwipeWaitEndsByItsTimeOutAndAsksTheCallbackEvery250MsDespiteNoise) {
    Device(DEV_MODE_NO_PAUSE);
    Noise(60000);
    const uint64_t start = sim::VirtualElapsedMs();
    EXPECT_EQ(MagSwipeWait(1, RecordAsk), LNK_TIMEOUT);
    EXPECT_LE(Since(start), 1000u + kNoiseGapMs);
    ASSERT_FALSE(g_askedAt.empty());
    uint64_t last = start;
    for (uint64_t at : g_askedAt) {
        EXPECT_LE(at - last, LINK_SLICE_MS + kNoiseGapMs);
        last = at;
    }
}

TEST_F(WaitDeadlineTest, TheCallbackIsAskedWhileACopyIsAwaitedAfterANak) {
    // A damaged frame is answered with NAK; the 1000 ms wait for its copy still asks the
    // callback every 250 ms.
    Device(DEV_MODE_NO_PAUSE);
    serial.Queue(BadFrame("81.1234"));
    const uint64_t start = sim::VirtualElapsedMs();
    EXPECT_EQ(MagSwipeWait(2, RecordAsk), LNK_TIMEOUT);
    uint64_t last = start;
    for (uint64_t at : g_askedAt) {
        EXPECT_LE(at - last, LINK_SLICE_MS + 1u);
        last = at;
    }
    EXPECT_LE(Since(start), 2000u + LINK_SLICE_MS);
}

}  // namespace
}  // namespace tk_test

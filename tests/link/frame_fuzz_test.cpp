// Random, truncated, over-long and garbage input to the frame procedures: every call ends
// with one of its codes, within bounded virtual time, and stays inside its buffers (the
// sanitizer build checks the latter).
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "core/virtual_clock.h"
#include "link/codes.h"
#include "link/frame.h"
#include "link/link_fixture.h"

namespace tk_test {
namespace {

class FrameFuzzTest : public LinkFixture {
   protected:
    // One piece of PIN-pad output: a frame (good, damaged, cut, over-long, counted) or noise.
    std::vector<uint8_t> Piece() {
        std::uniform_int_distribution<int> kind(0, 11);
        std::uniform_int_distribution<int> byte(0, 255);
        std::uniform_int_distribution<int> len(0, 40);
        auto text = [&](int n) {
            std::string s;
            for (int i = 0; i < n; ++i) s += static_cast<char>(byte(rng_));
            return s;
        };
        switch (kind(rng_)) {
            case 0:
                return Frame(text(len(rng_)));
            case 1:
                return BadFrame(text(len(rng_)));
            case 2: {
                std::vector<uint8_t> f = Frame(text(len(rng_) + 2));
                f.resize(f.size() / 2);
                return f;
            }
            case 3:
                return Frame(std::string(300, 'A'));
            case 4:  // counted binary answer with a random count
                return Frame("I140" + std::string(1, static_cast<char>(byte(rng_))) +
                             text(len(rng_)));
            case 5:  // 'X' '0' with a large two-byte count
                return Frame("X012" + std::string(1, static_cast<char>(byte(rng_))) +
                             std::string(1, static_cast<char>(byte(rng_))) + text(len(rng_)));
            case 6:
                return {0x04};
            case 7:
                return {static_cast<uint8_t>(byte(rng_) % 2 ? 0x06 : 0x15)};
            case 8:
                return {0x02};
            case 9:
                return Frame("81." + text(len(rng_)));
            case 10:
                return Frame(text(len(rng_)), 0x0F);
            default: {
                std::vector<uint8_t> noise(static_cast<size_t>(len(rng_)));
                for (uint8_t& b : noise) b = static_cast<uint8_t>(byte(rng_));
                return noise;
            }
        }
    }

    void Feed(int pieces) {
        std::uniform_int_distribution<int> delay(0, 1500);
        for (int i = 0; i < pieces; ++i) serial.Queue(Piece(), static_cast<uint32_t>(delay(rng_)));
    }

    void RandomMode() {
        std::uniform_int_distribution<int> bit(0, 1);
        uint16_t mode = DEV_MODE_NO_PAUSE;
        if (bit(rng_)) mode |= DEV_MODE_BINARY;
        if (bit(rng_)) mode = static_cast<uint16_t>(mode & ~DEV_MODE_NO_PAUSE);
        Device(mode);
    }

    // Longest a call may take with `bytes` bytes queued: every byte may restart a wait of up
    // to 4 s (plus pauses), and each call has a few waits of its own.
    static uint64_t Bound(size_t bytes) { return (bytes + 40) * 4100u + 10 * 1500u; }

    std::mt19937 rng_;
};

TEST_F(FrameFuzzTest, LinkReceiveEndsWithItsCodesAndStaysInItsBuffer) {
    const std::set<int16_t> allowed = {0, LNK_TIMEOUT, LNK_CANCEL, LNK_NO_ANSWER, LNK_OVERFLOW};
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        rng_.seed(seed);
        serial.ClearInput();
        RandomMode();
        Feed(6);
        const size_t queued = serial.Pending();
        const int16_t capacity = static_cast<int16_t>(8 + seed % 120);
        std::vector<uint8_t> buffer(static_cast<size_t>(capacity));
        const uint64_t start = sim::VirtualElapsedMs();
        const int16_t r = LinkReceive(buffer.data(), capacity, 0, 250, seed % 3 != 0);
        EXPECT_TRUE(allowed.count(r)) << r;
        EXPECT_LE(sim::VirtualElapsedMs() - start, Bound(queued));
        if (r == 0) {
            const int16_t n = LinkReceivedLength();
            ASSERT_GE(n, 2);
            ASSERT_LT(n, capacity);
            EXPECT_EQ(buffer[static_cast<size_t>(n)], 0);
            EXPECT_TRUE(buffer[static_cast<size_t>(n) - 1] == 0x03 ||
                        buffer[static_cast<size_t>(n) - 1] == 0x0E);
        }
    }
}

TEST_F(FrameFuzzTest, LinkPollSwipeEndsWithItsCodes) {
    const std::set<int16_t> allowed = {
        0, LNK_TIMEOUT, LNK_CANCEL, LNK_NO_ANSWER, LNK_UNEXPECTED, LNK_OVERFLOW};
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        rng_.seed(seed);
        serial.ClearInput();
        RandomMode();
        Feed(6);
        const size_t queued = serial.Pending();
        const uint64_t start = sim::VirtualElapsedMs();
        const int16_t r = LinkPollSwipe(250, seed % 5 == 0, seed % 2 == 0);
        EXPECT_TRUE(allowed.count(r)) << r;
        EXPECT_LE(sim::VirtualElapsedMs() - start, Bound(queued));
        if (r == 0) {
            EXPECT_TRUE(LinkSwipePending());
            EXPECT_EQ(g_abLinkSwipe[1], '8');
        }
    }
}

TEST_F(FrameFuzzTest, LinkSendEndsWithItsCodesWhateverThePadAnswers) {
    const std::set<int16_t> allowed = {0, LNK_NO_ANSWER};
    serial.autoAck = false;
    serial.onMessage = [&](const std::string&, uint8_t) { Feed(3); };
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        rng_.seed(seed);
        serial.ClearInput();
        RandomMode();
        Feed(2);
        const uint64_t start = sim::VirtualElapsedMs();
        const int16_t r = LinkSendMessage(0x02, "Z8FUZZ", 6, true, seed % 2 == 0);
        EXPECT_TRUE(allowed.count(r)) << r;
        // three transmissions, each with its own answer pieces
        EXPECT_LE(sim::VirtualElapsedMs() - start, 3 * Bound(12 * 350));
    }
}

TEST_F(FrameFuzzTest, AnEndlessStreamOfNoiseDoesNotHoldTheLinkForEver) {
    Device(DEV_MODE_NO_PAUSE);
    serial.Queue(std::vector<uint8_t>(5000, 'x'));
    EXPECT_EQ(LinkReceiveAnswer(250, true), LNK_TIMEOUT);
    serial.ClearInput();
    serial.autoAck = false;
    serial.onMessage = [&](const std::string&, uint8_t) {
        serial.Queue(std::vector<uint8_t>(5000, 'x'));
    };
    EXPECT_EQ(LinkSendMessage(0x02, "72", 2, true, false), LNK_NO_ANSWER);
    serial.ClearInput();
    serial.onMessage = nullptr;
    serial.Queue(std::vector<uint8_t>(500, 0x04));
    EXPECT_EQ(LinkPollSwipe(250, false, false), LNK_CANCEL);
}

}  // namespace
}  // namespace tk_test

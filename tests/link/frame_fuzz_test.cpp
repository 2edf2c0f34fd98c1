// Random, truncated, over-long and garbage input to the frame procedures: every call ends
// with one of its codes, within bounded virtual time, and stays inside its buffers (the
// sanitizer build checks the latter).
#include <gtest/gtest.h>

#include <functional>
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

    // Runs `call` on fresh random input for each seed and checks its code and its duration;
    // `check` looks at the outcome of a successful call.
    void ForSeeds(const std::set<int16_t>& allowed, int pieces,
                  const std::function<int16_t(uint32_t seed)>& call,
                  const std::function<void()>& check) {
        for (uint32_t seed = 1; seed <= 300; ++seed) {
            SCOPED_TRACE(seed);
            rng_.seed(seed);
            serial.ClearInput();
            RandomMode();
            Feed(pieces);
            const size_t queued = serial.Pending();
            const uint64_t start = sim::VirtualElapsedMs();
            const int16_t r = call(seed);
            EXPECT_TRUE(allowed.count(r)) << r;
            EXPECT_LE(sim::VirtualElapsedMs() - start, 3 * Bound(queued + 12 * 350));
            if (r == 0) check();
        }
    }

    std::mt19937 rng_;
};

TEST_F(FrameFuzzTest, LinkReceiveEndsWithItsCodesAndStaysInItsBuffer) {
    std::vector<uint8_t> buffer;
    ForSeeds(
        {0, LNK_TIMEOUT, LNK_CANCEL, LNK_NO_ANSWER, LNK_OVERFLOW}, 6,
        [&](uint32_t seed) {
            buffer.assign(8 + seed % 120, 0);
            return LinkReceive(buffer.data(), static_cast<int16_t>(buffer.size()), 0, 250,
                               seed % 3 != 0);
        },
        [&] {
            const size_t n = static_cast<size_t>(LinkReceivedLength());
            ASSERT_GE(n, 2u);
            ASSERT_LT(n, buffer.size());
            EXPECT_EQ(buffer[n], 0);
            EXPECT_TRUE(buffer[n - 1] == 0x03 || buffer[n - 1] == 0x0E);
        });
}

TEST_F(FrameFuzzTest, LinkPollSwipeEndsWithItsCodes) {
    ForSeeds(
        {0, LNK_TIMEOUT, LNK_CANCEL, LNK_NO_ANSWER, LNK_UNEXPECTED, LNK_OVERFLOW}, 6,
        [](uint32_t seed) { return LinkPollSwipe(250, seed % 5 == 0, seed % 2 == 0); },
        [] {
            EXPECT_TRUE(LinkSwipePending());
            EXPECT_EQ(LinkSwipeMessage()[1], '8');
        });
}

TEST_F(FrameFuzzTest, LinkSendEndsWithItsCodesWhateverThePadAnswers) {
    serial.autoAck = false;
    serial.onMessage = [&](const std::string&, uint8_t) { Feed(3); };
    ForSeeds(
        {0, LNK_NO_ANSWER}, 2,
        [](uint32_t seed) { return LinkSendMessage(0x02, "Z8FUZZ", 6, true, seed % 2 == 0); },
        [] {});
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

// Random, damaged, truncated and over-long answers to the device commands, seen from the host:
// the identification read at PP_iOpen, the key wait and key fetch of PP_iWaitKey, the text
// entry of PP_iGetString and the display. Every call ends with one of its host codes, within
// bounded virtual time, and writes nothing past the output it was given (the sanitizer build
// checks the library's own buffers).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "slot/translate.h"
#include "core/virtual_clock.h"
#include "link/device.h"
#include "link/export_fixture.h"

namespace tk_test {
namespace {

const uint8_t kGuard = 0xA5;

class DeviceAnswerFuzzTest : public ExportFixture {
   protected:
    std::string Text(int n) {
        std::uniform_int_distribution<int> byte(0, 255);
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>(byte(rng_));
        return s;
    }

    // Digits, '?' and key characters are likelier than other bytes, so that the parsers'
    // accepting paths are reached as well as their refusals.
    std::string Plausible(int n) {
        static const char kChars[] = "0123456789?#*ABCDX";
        std::uniform_int_distribution<int> pick(0, 3 * static_cast<int>(sizeof kChars));
        std::string s;
        for (int i = 0; i < n; ++i) {
            const int k = pick(rng_);
            s += k < static_cast<int>(sizeof kChars) - 1 ? kChars[k] : Text(1)[0];
        }
        return s;
    }

    // One piece of what the PIN pad sends after `prefix` was asked for.
    std::vector<uint8_t> Piece(const std::string& prefix) {
        std::uniform_int_distribution<int> kind(0, 9);
        std::uniform_int_distribution<int> len(0, 30);
        switch (kind(rng_)) {
            case 0:
            case 1:
                return Frame(prefix + Plausible(len(rng_)));
            case 2:
                return Frame(prefix + Text(len(rng_)));
            case 3:
                return BadFrame(prefix + Plausible(len(rng_)));
            case 4: {
                std::vector<uint8_t> f = Frame(prefix + Plausible(len(rng_) + 2));
                f.resize(f.size() / 2);
                return f;
            }
            case 5:
                return Frame(prefix + std::string(300, '1'));
            case 6:
                return {0x04};
            case 7:
                return Frame(prefix + Plausible(len(rng_)), 0x0F);
            case 8:
                return Frame(Text(len(rng_)));
            default: {
                const std::string noise = Text(len(rng_));
                return std::vector<uint8_t>(noise.begin(), noise.end());
            }
        }
    }

    // Answers the messages that begin with one of `prefixes` with 0 to 3 random pieces, each
    // arriving up to 1.5 s later; other messages get the scripted pad's usual answer.
    void AnswerAtRandom(const std::vector<std::pair<std::string, std::string>>& prefixes) {
        pad.custom = [this, prefixes](const std::string& m) {
            for (const auto& [asked, answer] : prefixes) {
                if (m.compare(0, asked.size(), asked) != 0) continue;
                std::uniform_int_distribution<int> pieces(0, 3);
                std::uniform_int_distribution<int> delay(0, 1500);
                for (int n = pieces(rng_); n > 0; --n) {
                    const std::vector<uint8_t> piece = Piece(answer);
                    queued_ += piece.size();
                    serial.Queue(piece, static_cast<uint32_t>(delay(rng_)));
                }
                return true;
            }
            return false;
        };
    }

    // Opens in one of the three key set-ups: normal keys (7 bits), key buffer (7 bits), key
    // buffer with binary card-data mode (8 bits).
    void OpenForSeed(uint32_t seed) {
        pad.custom = nullptr;
        serial.ClearInput();
        switch (seed % 3) {
            case 0:
                pad.identification = kNormalKeysId;
                Open("1E");
                break;
            case 1:
                pad.identification = kBufferedKeysId;
                Open("1E");
                break;
            default:
                pad.identification = "0206061CHIPV2";
                Open("1CHIP");
                break;
        }
        queued_ = 0;
    }

    void Close() {
        pad.custom = nullptr;
        serial.ClearInput();
        if (SessionIsOpen()) PP_iClose();
    }

    // Longest a call may take: the waits of its own (t seconds, sends with retries, pauses)
    // plus one restarted byte wait for every byte the pad sent.
    uint64_t Bound(int16_t seconds) const {
        return 60000u + static_cast<uint64_t>(seconds) * 21000u + queued_ * 4100u;
    }

    std::mt19937 rng_;
    size_t queued_ = 0;
};

// What PP_iWaitKey may give: the keys of both tables, its own codes, and in binary card-data
// mode the host code of a buffered key byte above 0x7F taken as a signed value.
std::set<int16_t> KeyResults() {
    std::set<int16_t> results = {0,  1,  2,  3,  8,  48, 49, 50, 51,          52,
                                 53, 54, 55, 56, 57, -3, -4, -7, PP_ERR_COMM, PP_ERR_BAD_ANSWER};
    for (int b = 0x80; b <= 0xFF; ++b) {
        results.insert(TranslateCode(static_cast<int8_t>(static_cast<uint8_t>(b))));
    }
    return results;
}

TEST_F(DeviceAnswerFuzzTest, AnyIdentificationAnswerOpensOrFailsAndLeavesAPrintableText) {
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(seed);
        rng_.seed(seed);
        serial.ClearInput();
        queued_ = 0;
        pad.identification = "0206061CHIPV2";
        AnswerAtRandom({{"130", "13"}, {"Z440", "Z45"}});
        UseConfig(seed % 2 ? "1E" : "1CHIP");
        const uint64_t start = sim::VirtualElapsedMs();
        const int16_t r = PP_iOpen();
        EXPECT_TRUE(r == PP_OK || r == PP_ERR_COMM) << r;
        EXPECT_LE(sim::VirtualElapsedMs() - start, Bound(0) * 3);
        const char* id = PP_pszIdentification();
        ASSERT_NE(id, nullptr);
        EXPECT_LE(std::strlen(id), 19u);
        for (const char* p = id; *p != '\0'; ++p) {
            EXPECT_GE(static_cast<uint8_t>(*p), 0x20);
            EXPECT_LT(static_cast<uint8_t>(*p), 0x80);
        }
        Close();
    }
}

TEST_F(DeviceAnswerFuzzTest, AnyKeyAnswerEndsWithAKeyOrAHostCode) {
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(seed);
        rng_.seed(seed);
        OpenForSeed(seed);
        AnswerAtRandom({{"Z42", "Z43"}, {"Z441", "Z45"}});
        static const std::set<int16_t> kKeyResults = KeyResults();
        const int16_t seconds = static_cast<int16_t>(1 + seed % 3);
        const uint64_t start = sim::VirtualElapsedMs();
        const int16_t r = PP_iWaitKey(seconds, nullptr);
        EXPECT_TRUE(kKeyResults.count(r)) << r;
        EXPECT_LE(sim::VirtualElapsedMs() - start, Bound(seconds));
        EXPECT_GE(DeviceCurrent()->lKeyCount, 0);
        EXPECT_LE(DeviceCurrent()->lKeyCount, 16);
        Close();
    }
}

TEST_F(DeviceAnswerFuzzTest, AnyTextAnswerStaysWithinTheMaximumAndItsBuffer) {
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(seed);
        rng_.seed(seed);
        OpenForSeed(seed);
        AnswerAtRandom({{"Z50", "Z51"}});
        const int16_t maximum = static_cast<int16_t>(1 + seed % 60);
        const size_t room = static_cast<size_t>(std::min<int16_t>(maximum, 49)) + 1;
        std::vector<uint8_t> out(room + 16, kGuard);
        const uint64_t start = sim::VirtualElapsedMs();
        const int16_t r = PP_iGetString(seed % 4 ? "VALOR" : nullptr, maximum, 2, seed % 2, nullptr,
                                        reinterpret_cast<char*>(out.data()));
        EXPECT_TRUE(r == PP_OK || r == PP_ERR_CANCELLED || r == PP_ERR_COMM ||
                    r == PP_ERR_BAD_ANSWER)
            << r;
        EXPECT_LE(sim::VirtualElapsedMs() - start, Bound(2));
        const size_t length = strnlen(reinterpret_cast<const char*>(out.data()), room);
        EXPECT_LT(length, room) << "the text is terminated within its room";
        if (r != PP_OK) {
            EXPECT_EQ(length, 0u);
        }
        for (size_t i = room; i < out.size(); ++i) {
            ASSERT_EQ(out[i], kGuard) << "written past the output at " << i;
        }
        Close();
    }
}

TEST_F(DeviceAnswerFuzzTest, AnyAcknowledgementTrafficEndsADisplay) {
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(seed);
        rng_.seed(seed);
        OpenForSeed(seed);
        // The pad sends random pieces instead of, or before, its ACK.
        serial.ackFilter = [this](const std::string&) {
            return std::uniform_int_distribution<int>(0, 2)(rng_) == 0;
        };
        AnswerAtRandom({{"Z8", "81."}});
        const uint64_t start = sim::VirtualElapsedMs();
        const int16_t r = PP_iDisplay("FUZZ\rDISPLAY");
        EXPECT_TRUE(r == PP_OK || r == PP_ERR_COMM) << r;
        EXPECT_LE(sim::VirtualElapsedMs() - start, Bound(0));
        serial.ackFilter = [this](const std::string&) { return pad.speeds.count(serial.Speed()); };
        Close();
    }
}

}  // namespace
}  // namespace tk_test

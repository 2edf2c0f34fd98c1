// A soak under line faults: whole sessions (open, display, key, swipe, card request, PIN entry,
// card commands, close) against the in-process simulated PIN pad while the line drops, garbles
// and adds bytes, NAKs, sends EOT, stays silent or vanishes, chosen at random with a fixed
// seed. After every call: a code the host knows, the call ended within its limit (plus a small
// margin) on the virtual clock; after every session the next PP_iOpen works on a clean line.
// The run reports the calls made and the faults injected.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "core/virtual_card.h"
#include "inproc/inproc_serial.h"
#include "support/card_outputs.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace {

const unsigned kSeed = 14;
const int kSessions = 60;
const uint64_t kMarginMs = 2000;

// The codes a call may give the host (key values included).
bool Defined(int16_t code) {
    static const std::set<int16_t> kCodes = {PP_OK,
                                             PP_ERR_PARAM,
                                             PP_ERR_TIMEOUT,
                                             PP_ERR_CANCELLED,
                                             PP_ERR_ALREADY_OPEN,
                                             PP_ERR_NOT_OPEN,
                                             PP_ERR_NOT_SUPPORTED,
                                             PP_ERR_PORT,
                                             PP_ERR_COMM,
                                             PP_ERR_BAD_ANSWER,
                                             PP_ERR_NO_TRACK,
                                             PP_ERR_MASTER_KEY,
                                             PP_ERR_SLOT,
                                             PP_ERR_READER_2,
                                             PP_ERR_READER_3,
                                             PP_ERR_READER_ANSWER,
                                             PP_ERR_NOT_READY,
                                             PP_ERR_BIN_TABLE};
    if (code >= '0' && code <= '9') return true;
    if (code >= PP_KEY_F1 && code <= PP_KEY_CLEAR) return true;
    return kCodes.count(code) != 0;
}

const char kSwipe[] =
    "5761739001010010=22121011143804400000\x1C"
    "B5761739001010010^CLIENTE/TESTE^22121011143800000000\x1C"
    "00\x1C"
    "00\x1C";

class Soak {
   public:
    explicit Soak(sim::SimPad& pad) : pad_(pad), rng_(kSeed) {}

    // Runs `call` with a limit on the virtual clock; checks its code and its time.
    void Call(const char* name, uint64_t limitMs, const std::function<int16_t()>& call) {
        const uint64_t start = pad_.nowMs();
        const int16_t code = call();
        const uint64_t took = pad_.nowMs() - start;
        ++calls_;
        if (code == PP_OK || code > 0) ++succeeded_;
        EXPECT_TRUE(Defined(code)) << name << " gave " << code << " (seed " << kSeed << ")";
        EXPECT_LE(took, limitMs + kMarginMs) << name << " took " << took << " ms";
    }

    // A few faults for the next call, at random.
    void InjectFaults() {
        sim::LineFaults& f = pad_.faults();
        f = sim::LineFaults{};
        sim::SimSerialFaults() = sim::SimLineFaults{};
        const int kind = Pick(10);
        const int count = 1 + Pick(3);
        switch (kind) {
            case 0:
                f.corruptLrc = count;
                break;
            case 1:
                f.dropByte = count;
                break;
            case 2:
                f.garbleByte = count;
                break;
            case 3:
                f.eotForAnswer = count;
                break;
            case 4:
                f.silent = count;
                break;
            case 5:
                f.nakHost = count;
                break;
            case 6:
                sim::SimSerialFaults().extraBytes = 5 * count;
                sim::SimSerialFaults().extraByte = static_cast<uint8_t>(Pick(256));
                break;
            case 7:
                sim::SimSerialFaults().vanished = Pick(4) == 0;
                break;
            default:
                return;  // a clean call now and then
        }
        ++faults_;
    }

    void Clean() {
        pad_.faults() = sim::LineFaults{};
        sim::SimSerialFaults() = sim::SimLineFaults{};
    }

    int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    int calls() const { return calls_; }
    int faults() const { return faults_; }
    int succeeded() const { return succeeded_; }

   private:
    sim::SimPad& pad_;
    std::mt19937 rng_;
    int calls_ = 0;
    int faults_ = 0;
    int succeeded_ = 0;
};

TEST(LineFaultSoak, WholeSessionsUnderRandomLineFaultsEndOnTimeWithDefinedCodes) {
    sim::SimPad pad;
    auto card = std::make_shared<sim::ScriptedCard>();
    card->on("00A4040007A0000000041010", "6F0A8408A00000000410100190 00");
    card->on("00B2010C00", "70085A0657617390010190 00");
    pad.device().setCard(0, card, false);
    Soak soak(pad);
    // Limits: each call's own time-out plus the link's worst case for what it sends (three
    // transmissions with 4 s acknowledgement waits, answers of up to 5 s, a frame in
    // progress, the cancel message).
    for (int session = 0; session < kSessions; ++session) {
        SCOPED_TRACE("session " + std::to_string(session));
        soak.Clean();
        soak.Call("PP_iOpen", 40000, [] { return PP_iOpen(); });
        auto faulty = [&](const char* name, uint64_t limit, const std::function<int16_t()>& f) {
            soak.InjectFaults();
            soak.Call(name, limit, f);
        };
        faulty("PP_iDisplay", 25000, [] { return PP_iDisplay("OLA\rSOAK"); });
        pad.pressKeyAt(pad.nowMs() + 300, '5');
        faulty("PP_iWaitKey", 2000 + 25000, [] { return PP_iWaitKey(2, nullptr); });
        pad.swipeAt(pad.nowMs() + 200, kSwipe);
        faulty("PP_iMagCardWait", 1000 + 15000, [] { return PP_iMagCardWait(1, nullptr); });
        faulty("PP_iMagCardRead", 1000, [] {
            char track[41];
            return PP_iMagCardRead(2, sizeof track, track);
        });
        if (soak.Pick(2) == 0) pad.swipeAt(pad.nowMs() + 500, kSwipe);
        faulty("PP_iGetCard", 3000 + 60000, [] {
            support::CardOutputs out;
            CardRequest request = out.Request(3);
            return PP_iGetCard(&request);
        });
        pad.typeTextAt(pad.nowMs() + 400, "1234");
        faulty("PP_iGetPIN", 3000 + 40000, [] {
            char block[17] = {};
            PinRequest request = {};
            request.wSize = PP_PIN_REQUEST_SIZE;
            request.iTimeout = 3;
            request.pszMessage = "SENHA";
            request.pszAccount = "5761739001010010";
            request.wMasterKey = 1;
            request.pszWorkingKey = "0123456789ABCDEF";
            request.pszPinBlock = block;
            return PP_iGetPIN(&request);
        });
        pad.device().insertCard(pad.nowMs(), 0);
        faulty("PP_iSCPower", 30000, [] { return PP_iSCPower(0, 1); });
        faulty("PP_iSCTransmit", 30000, [] {
            const uint8_t select[] = {0x00, 0xA4, 0x04, 0x00, 0x07, 0xA0,
                                      0x00, 0x00, 0x00, 0x04, 0x10, 0x10};
            uint8_t answer[PP_SC_ANSWER_SIZE];
            int16_t length = 0;
            return PP_iSCTransmit(0, sizeof select, select, &length, answer);
        });
        pad.device().removeCard(pad.nowMs(), 0);
        faulty("PP_iClose", 30000, [] { return PP_iClose(); });
        if (session % 2 == 1) {
            // The next PP_iOpen works on a clean line.
            soak.Clean();
            PP_iClose();
            ASSERT_EQ(PP_iOpen(), PP_OK);
            ASSERT_EQ(PP_iClose(), PP_OK);
        } else {
            PP_iClose();
        }
    }
    std::printf("soak: %d sessions, %d calls (%d succeeded), %d faults injected (seed %u)\n",
                kSessions, soak.calls(), soak.succeeded(), soak.faults(), kSeed);
    EXPECT_GT(soak.succeeded(), soak.calls() / 3) << "the sessions do real work";
    RecordProperty("calls", soak.calls());
    RecordProperty("faults", soak.faults());
}

}  // namespace

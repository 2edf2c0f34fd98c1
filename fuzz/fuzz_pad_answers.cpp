// The PIN pad's answers through the whole exchange: the line delivers the input's bytes, one
// per read, and times out once they are used up; the clock moves only when the library sleeps
// or a read waits. A session is opened (probe, identification, key buffer), then the steps
// that input[0] picks run: keys, display, text entry, PIN entry, a swipe with both track
// reads, and the card slots (power, presence, a command). Every step must end with a code of
// its own within a bounded time on that clock, and every index stays inside its buffer.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "link/codes.h"
#include "link/device.h"
#include "link/display.h"
#include "link/frame.h"
#include "link/keys.h"
#include "link/magnetic.h"
#include "link/pin_entry.h"
#include "link/port.h"
#include "link/smart_card.h"
#include "link/text_entry.h"

namespace {

const uint8_t* g_line = nullptr;
size_t g_left = 0;

int16_t Open(int16_t, const PlatLineSettings*, PlatHandle* handle) {
    *handle = 1;
    return PLAT_OK;
}
int16_t Close(PlatHandle) {
    return PLAT_OK;
}
int16_t Write(PlatHandle, const uint8_t*, int16_t) {
    return PLAT_OK;
}
int16_t ReadByte(PlatHandle, uint32_t timeoutMs, uint8_t* out) {
    if (g_left == 0) {
        fuzz::g_tick += timeoutMs;
        return PLAT_BYTE_TIMEOUT;
    }
    *out = *g_line++;
    --g_left;
    fuzz::g_tick += 1;  // a byte's line time, about
    return PLAT_OK;
}
int16_t Purge(PlatHandle) {
    return PLAT_OK;
}
const PlatSerialOps kLine = {Open, Close, Write, ReadByte, Purge};

// A step ends within this much fake time, whatever the line brings (the longest wait asked
// here is a 5 s PIN verification at the pad: 25 s, plus sends, frames and the cancel message).
const uint32_t kStepLimitMs = 120000;

void Step(int16_t code, uint32_t startedAt) {
    if (fuzz::g_tick - startedAt > kStepLimitMs) __builtin_trap();
    if (code == LNK_ABORTED) __builtin_trap();  // never leaves the link
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 1) return 0;
    const uint8_t steps = input[0];
    g_line = input + 1;
    g_left = size - 1;
    PlatSetClock(&fuzz::kFakeClock);
    PlatSetSerial(&kLine);
    PortSetDriverLibrary("");
    DeviceResetForTests();
    LinkResetForTests();
    ScResetForTests();

    uint32_t t = fuzz::g_tick;
    int16_t r = DeviceSessionOpen((steps & 0x80) ? "1E" : "1CHIP");
    Step(r, t);
    if (r == 0) {
        if (steps & 0x01) {
            t = fuzz::g_tick;
            Step(KeyWait(1, nullptr), t);
            t = fuzz::g_tick;
            Step(DisplayShow("OLA\rMUNDO"), t);
        }
        if (steps & 0x02) {
            char text[50];
            t = fuzz::g_tick;
            Step(TextEntry("SENHA", 8, 2, 1, nullptr, text), t);
        }
        if (steps & 0x04) {
            const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            uint8_t block[8];
            int16_t pinLength = 0;
            t = fuzz::g_tick;
            Step(PinEntry("SENHA", 2, nullptr, 1, "4111111111111111", 1, key, &pinLength, block),
                 t);
        }
        if (steps & 0x08) {
            char track[81];
            t = fuzz::g_tick;
            Step(MagSwipeWait(1, nullptr), t);
            Step(MagTrackRead(1, sizeof track, track), t);
            Step(MagTrackRead(2, 41, track), t);
        }
        if (steps & 0x30) {
            t = fuzz::g_tick;
            r = ScAttach(SC_SLOT_CARD, (steps & 0x80) ? "1E" : "1CHIP");
            Step(r, t);
            if (r == 0) {
                uint8_t data[SC_RESPONSE_MAX];
                int16_t length = 0;
                Step(ScPower(SC_SLOT_CARD, 1), t);
                Step(ScCapabilities(SC_SLOT_CARD, SC_CAP_PRESENCE, &length, data), t);
                const uint8_t select[] = {0x00, 0xA4, 0x04, 0x00, 0x02, 0xA0, 0x00};
                t = fuzz::g_tick;
                Step(ScTransmit(SC_SLOT_CARD, sizeof select, select, &length, data), t);
                if (length < 0 || length > SC_RESPONSE_MAX) __builtin_trap();
                if (steps & 0x20) {
                    const uint8_t header[4] = {0x00, 0x20, 0x00, 0x80};
                    uint8_t sw[2];
                    t = fuzz::g_tick;
                    Step(ScVerifyPin(SC_SLOT_CARD, "SENHA", 5, header, 2, nullptr, sw), t);
                }
                ScDetach(SC_SLOT_CARD);
            }
        }
        DeviceSessionClose();
    }
    PlatSetSerial(nullptr);
    PlatSetClock(nullptr);
    return 0;
}

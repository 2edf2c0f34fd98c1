// Card-reader answers from a PIN pad that sends anything: power-on, presence, the text and
// binary command forms and the PIN pad's PIN verification, then the masked trace walk over
// the answer. Input: one byte of mode (bit 0 binary card-data mode, bits 1-3 the step), then
// the bytes the PIN pad sends (ACKs included), read in order.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "slot/exchange_trace.h"
#include "link/device.h"
#include "link/frame.h"
#include "link/smart_card.h"
#include "platform/platform.h"

namespace {

const uint8_t* g_input = nullptr;
size_t g_size = 0;
size_t g_at = 0;
uint32_t g_now = 0;

int16_t Open(int16_t, const PlatLineSettings*, PlatHandle* handle) {
    *handle = 1;
    return 0;
}
int16_t Close(PlatHandle) {
    return 0;
}
int16_t Write(PlatHandle, const uint8_t*, int16_t) {
    return 0;
}
int16_t ReadByte(PlatHandle, uint32_t timeoutMs, uint8_t* out) {
    if (g_at >= g_size) {
        g_now += timeoutMs;
        return -81;
    }
    *out = g_input[g_at++];
    return 0;
}
int16_t Purge(PlatHandle) {
    return 0;
}
uint32_t Tick() {
    return g_now;
}
void Sleep(uint32_t ms) {
    g_now += ms;
}
uint32_t Seconds() {
    return g_now / 1000;
}

const PlatSerialOps kSerial = {Open, Close, Write, ReadByte, Purge};
const PlatClockOps kClock = {Tick, Sleep, Seconds};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 1) return 0;
    PlatSetSerial(&kSerial);
    PlatSetClock(&kClock);
    g_input = input + 1;
    g_size = size - 1;
    g_at = 0;

    DeviceResetForTests();
    ScResetForTests();
    LinkResetForTests();
    DeviceRecord* d = DeviceCurrent();
    std::strcpy(d->szName, "1E");
    d->bState = DEV_STATE_SESSION;
    d->line.hPort = 1;
    d->line.wMode =
        static_cast<uint16_t>(DEV_MODE_NO_PAUSE | ((input[0] & 1) ? DEV_MODE_BINARY : 0));
    if (ScAttach(SC_SLOT_CARD, "1E") != 0) return 0;

    uint8_t answer[SC_RESPONSE_MAX + 1];
    answer[SC_RESPONSE_MAX] = 0xA5;  // a write past the longest answer changes it
    int16_t length = 0;
    const uint8_t command[5] = {0x00, 0xB2, 0x01, 0x0C, 0x00};
    const uint8_t header[4] = {0x00, 0x20, 0x00, 0x80};
    switch ((input[0] >> 1) & 7) {
        case 0:
            ScPower(SC_SLOT_CARD, 1);
            ScCapabilities(SC_SLOT_CARD, SC_CAP_ANSWER, &length, answer);
            if (length < 0 || length > SC_ANSWER_MAX) __builtin_trap();
            break;
        case 1:
            ScCapabilities(SC_SLOT_CARD, SC_CAP_PRESENCE, &length, answer);
            break;
        case 2:
            ScVerifyPin(SC_SLOT_CARD, "SENHA", 1, header, 2, nullptr, answer);
            break;
        default:
            if (ScTransmit(SC_SLOT_CARD, 5, command, &length, answer) == 0) {
                const int16_t limit = (input[0] & 1) ? SC_RESPONSE_MAX : SC_RESPONSE_MAX_TEXT;
                if (length < 2 || length > limit) __builtin_trap();
                ExchangeMaskAnswer(answer, length);
            }
            break;
    }
    if (answer[SC_RESPONSE_MAX] != 0xA5) __builtin_trap();
    PlatSetSerial(nullptr);
    PlatSetClock(nullptr);
    return 0;
}

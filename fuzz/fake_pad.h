// A PIN pad for the fuzz targets that run the card steps without a line (PadInstall): every
// call answers at once, as a customer would who has pressed nothing before, confirms every
// question and types 1234; no card is swiped. The module answers to reset with the class-01 or
// the interindustry answer of fake_card.h, the customer card with the answer bytes the target
// sets. A frozen clock goes with it: sleeps take no time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fake_card.h"
#include "platform/platform.h"
#include "slot/pad.h"
#include "tornikel.h"

namespace fuzz {

struct FakePadState {
    size_t displayMax;       // the longest text the steps may show
    bool interindustry;      // which module is in slot 1
    bool cardAnswerAllowed;  // whether the steps may ask for the customer card's answer bytes
    uint8_t cardAnswer[PP_CAP_ANSWER_MAX];
    int16_t cardAnswerLength;
};

inline FakePadState g_fakePad = {2 * PP_DISPLAY_LINE_LEN + 1, false, false, {}, 0};

// The module's answer to reset of the kind asked for.
inline int16_t FakeModuleAnswer(bool interindustry, int16_t* length, uint8_t* data) {
    const uint8_t* atr = interindustry ? kFakeIsoAtr : kFakeClass01Atr;
    const size_t n = interindustry ? sizeof kFakeIsoAtr : sizeof kFakeClass01Atr;
    std::memcpy(data, atr, n);
    *length = static_cast<int16_t>(n);
    return PP_OK;
}

inline int16_t FakePadDisplay(const char* text) {
    if (text == nullptr || std::strlen(text) > g_fakePad.displayMax) __builtin_trap();
    return PP_OK;
}
inline int16_t FakePadWaitKey(int16_t timeout, LinkAbortFn) {
    return timeout == 0 ? PP_ERR_TIMEOUT : PP_KEY_CONFIRM;  // an empty key buffer, then confirm
}
inline int16_t FakePadGetString(const char*, int16_t, int16_t, int32_t, LinkAbortFn, char* output) {
    std::strcpy(output, "1234");
    return PP_OK;
}
inline int16_t FakePadNoSwipe(int16_t, LinkAbortFn) {
    return PP_ERR_TIMEOUT;
}
inline int16_t FakePadNoTrack(int16_t, int16_t, char* output) {
    if (output != nullptr) output[0] = '\0';
    return PP_ERR_NO_TRACK;
}
inline int16_t FakePadPower(int16_t slot, int16_t) {
    if (slot != PP_SLOT_CARD && slot != PP_SLOT_SAM) __builtin_trap();
    return PP_OK;
}
inline int16_t FakePadCapabilities(int16_t slot, int16_t request, int16_t* length, uint8_t* data) {
    *length = 0;
    if (request != PP_CAP_ANSWER) __builtin_trap();
    if (slot == PP_SLOT_SAM) return FakeModuleAnswer(g_fakePad.interindustry, length, data);
    if (slot != PP_SLOT_CARD || !g_fakePad.cardAnswerAllowed) __builtin_trap();
    std::memcpy(data, g_fakePad.cardAnswer, static_cast<size_t>(g_fakePad.cardAnswerLength));
    *length = g_fakePad.cardAnswerLength;
    return PP_OK;
}

inline const PadOps kFakePad = {FakePadDisplay, FakePadWaitKey, FakePadGetString,   FakePadNoSwipe,
                                FakePadNoTrack, FakePadPower,   FakePadCapabilities};

inline uint32_t FrozenTick() {
    return 0;
}
inline void FrozenSleep(uint32_t) {}
inline uint32_t FrozenSeconds() {
    return 0;
}
inline const PlatClockOps kFrozenClock = {FrozenTick, FrozenSleep, FrozenSeconds};

}  // namespace fuzz

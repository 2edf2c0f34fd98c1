/*
 * Gives the card steps PIN pad calls whose link results have already passed through TranslateCode.
 * Callers reach them through the table that Pad() returns, which starts as kService and changes
 * only in PadInstall. The text and track readers blank their output again on failure, so what a
 * failed call left there is not taken for input.
 */
#include "slot/pad.h"

#include "link/frame.h"

#include "link/device.h"
#include "link/display.h"
#include "link/keys.h"
#include "link/magnetic.h"
#include "link/text_entry.h"
#include "slot/slots.h"
#include "slot/translate.h"
#include "tornikel.h"

namespace {

const PadOps kService = {PadDisplay, PadWaitKey, PadGetString,    PadMagWait,
                         PadMagRead, SlotPower,  SlotCapabilities};

const PadOps* s_ops = &kService;

}  // namespace

int16_t PadDisplay(const char* text) {
    return TranslateCode(DisplayShow(text));
}

int16_t PadWaitKey(int16_t timeout, LinkAbortFn abort) {
    // Only model 'C' PIN pads can be polled with a time-out of 0.
    if (timeout == 0 && !DeviceHasCap(DEV_CAP_KEY_POLL)) return PP_ERR_TIMEOUT;
    return TranslateCode(KeyWait(timeout, abort));
}

int16_t PadGetString(const char* prompt, int16_t maxLength, int16_t timeout, int32_t hidden,
                     LinkAbortFn abort, char* output) {
    if (output != nullptr) output[0] = '\0';
    int16_t r = TextEntry(prompt, maxLength, timeout, hidden, abort, output);
    // The entry's own result is already held in r, so a failure to clear the display does not
    // replace it.
    DisplayShow("");  // cleared whatever the result
    r = TranslateCode(r);
    if (r != PP_OK && output != nullptr) output[0] = '\0';
    return r;
}

int16_t PadMagWait(int16_t timeout, LinkAbortFn abort) {
    SlotsDetachAll();
    return TranslateCode(MagSwipeWait(timeout, abort));
}

int16_t PadMagRead(int16_t track, int16_t size, char* output) {
    const bool room = output != nullptr && size > 0;
    if (room) output[0] = '\0';
    int16_t r = TranslateCode(MagTrackRead(track, size, output));
    if (r != PP_OK && room) output[0] = '\0';
    return r;
}

const PadOps* Pad() {
    return s_ops;
}

// Keeps the pointer and not a copy, so the table must outlive its use.
void PadInstall(const PadOps* ops) {
    s_ops = ops != nullptr ? ops : &kService;
}

void PadMagForget() {
    LinkSwipeWipe();
}

// PP_iDisplay, PP_iWaitKey, PP_iGetString: display, single keys and typed text.
#include "tornikel.h"

#include "api/session.h"
#include "api/translate.h"
#include "link/device.h"
#include "link/display.h"
#include "link/keys.h"
#include "link/text_entry.h"

int16_t TK_API PP_iDisplay(const char* text) {
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return TranslateCode(DisplayShow(text));
}

int16_t TK_API PP_iWaitKey(int16_t timeout, PP_ABORT_FN abort) {
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    // Only model 'C' PIN pads can be polled with a time-out of 0.
    if (timeout == 0 && !DeviceHasCap(DEV_CAP_KEY_POLL)) return PP_ERR_TIMEOUT;
    return TranslateCode(KeyWait(timeout, abort));
}

int16_t TK_API PP_iGetString(const char* prompt, int16_t maxLength, int16_t timeout, int32_t hidden,
                             PP_ABORT_FN abort, char* output) {
    if (output != nullptr) output[0] = '\0';
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    int16_t r = TextEntry(prompt, maxLength, timeout, hidden, abort, output);
    DisplayShow("");  // cleared whatever the result
    r = TranslateCode(r);
    if (r != PP_OK && output != nullptr) output[0] = '\0';
    return r;
}

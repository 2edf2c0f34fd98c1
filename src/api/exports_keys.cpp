// PP_iDisplay, PP_iWaitKey, PP_iGetString: display, single keys and typed text.
#include "api/export_lock.h"
#include "api/session.h"
#include "slot/pad.h"
#include "tornikel.h"

int16_t TK_API PP_iDisplay(const char* text) {
    // The lock precedes the session check, so PP_iClose on another thread cannot end the session
    // between the check and the pad call.
    const ExportLock lock;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return PadDisplay(text);
}

int16_t TK_API PP_iWaitKey(int16_t timeout, PP_ABORT_FN abort) {
    const ExportLock lock;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return PadWaitKey(timeout, abort);
}

int16_t TK_API PP_iGetString(const char* prompt, int16_t maxLength, int16_t timeout, int32_t hidden,
                             PP_ABORT_FN abort, char* output) {
    const ExportLock lock;
    // Emptied before the guard, so a caller that ignores PP_ERR_NOT_OPEN still reads a terminated,
    // empty text.
    if (output != nullptr) output[0] = '\0';
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return PadGetString(prompt, maxLength, timeout, hidden, abort, output);
}

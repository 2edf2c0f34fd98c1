// PP_iMagCardWait (15) and PP_iMagCardRead (16): the magnetic reader.
#include "api/export_lock.h"
#include "api/session.h"
#include "slot/pad.h"
#include "tornikel.h"

// Returns 0 when a card was swiped; -3 time-out; -4 cancelled (callback or EOT from the PIN
// pad); -14 another message arrived; -6 while the session is closed. The attached card slots
// are detached first, which switches the magnetic reader back on.
int16_t TK_API PP_iMagCardWait(int16_t timeout, PP_ABORT_FN abort) {
    const ExportLock lock;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return PadMagWait(timeout, abort);
}

// The output becomes the empty text first (when size leaves room for the NUL), and again on
// any error. Returns 0; -2 track below 1 or above 3, no room or no output; -8 track 3; -21 no
// valid data for the track; -12 the message ends inside the track; -6 while closed.
int16_t TK_API PP_iMagCardRead(int16_t track, int16_t size, char* output) {
    const ExportLock lock;
    if (output != nullptr && size > 0) output[0] = '\0';
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return PadMagRead(track, size, output);
}

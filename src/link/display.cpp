/*
 * Builds the display text in a local array and hands it, like the fixed cancel message, to the
 * frame layer, which adds start byte, end byte and LRC.
 */
#include "link/display.h"

#include "link/codes.h"
#include "link/device.h"
#include "link/frame.h"
#include "link/port.h"

namespace {
const int16_t kCancelSettleMs = 250;
}

const char* DisplayCopyLine(const char* text, char* out) {
    int n = 0;
    const char* p = text;
    for (; *p != '\0' && *p != '\r'; ++p) {
        // Characters past the sixteenth are still scanned, so the returned pointer lies behind the
        // carriage return, not inside the cut line.
        if (n < DISPLAY_LINE_LENGTH) out[n++] = *p;
    }
    for (; n < DISPLAY_LINE_LENGTH; ++n) out[n] = ' ';
    return *p == '\r' ? p + 1 : nullptr;
}

int16_t DisplayShow(const char* text) {
    if (!DeviceSessionIsOpen()) return LNK_NOT_OPEN;
    // 'Z' '8', line 1, FS, line 2, FS
    char message[2 + DISPLAY_LINE_LENGTH + 1 + DISPLAY_LINE_LENGTH + 1];
    int16_t n = 0;
    message[n++] = 'Z';
    message[n++] = '8';
    const char* rest = DisplayCopyLine(text != nullptr ? text : "", &message[n]);
    n += DISPLAY_LINE_LENGTH;
    if (rest != nullptr) {
        message[n++] = static_cast<char>(LINK_FS);
        const char* after = DisplayCopyLine(rest, &message[n]);
        n += DISPLAY_LINE_LENGTH;
        // "AB\rCD" gives 2 + 16 + 1 + 16 = 35 bytes; a second carriage return makes 36, filling
        // the array, and text after it is dropped.
        if (after != nullptr) message[n++] = static_cast<char>(LINK_FS);
    }
    const bool waitAck = (DeviceMode() & DEV_MODE_DISPLAY_NO_ACK) == 0;
    return LinkSendMessage(LINK_STX, message, n, waitAck, false);
}

void DisplaySendCancel() {
    // The result is dropped, so the pause follows a failed send too.
    LinkSendMessage(LINK_STX, "72", 2, true, false);
    PortSleep(kCancelSettleMs);
}

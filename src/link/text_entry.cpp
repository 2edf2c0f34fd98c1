#include "link/text_entry.h"

#include <cstdio>

#include "link/codes.h"
#include "link/device.h"
#include "link/frame.h"
#include "link/keys.h"

int16_t TextEntry(const char* prompt, int16_t m, int16_t t, int32_t hidden, LinkAbortFn abortFn,
                  char* out) {
    if (!DeviceSessionIsOpen()) return LNK_NOT_OPEN;
    if (m < 1 || out == nullptr) return LNK_PARAM;
    if (m > TEXT_ENTRY_MAX) m = TEXT_ENTRY_MAX;
    if (t < 1 || t > 255) t = 255;

    if (prompt != nullptr) {
        // 'Z' '2' SUB and up to 16 printable characters; a control character or a byte of
        // 0x80 and above (negative as a signed char) ends the prompt.
        char message[3 + TEXT_PROMPT_MAX];
        int16_t n = 0;
        message[n++] = 'Z';
        message[n++] = '2';
        message[n++] = static_cast<char>(LINK_SUB);
        for (int i = 0; i < TEXT_PROMPT_MAX && static_cast<signed char>(prompt[i]) >= 0x20; ++i) {
            message[n++] = prompt[i];
        }
        int16_t r = LinkSendMessage(LINK_STX, message, n, true, false);
        if (r != 0) return r;
    }

    if ((DeviceMode() & DEV_MODE_KEY_BUFFER) != 0) KeyBufferClear();

    // 'Z' '5' '0', echo ('0' hidden, '1' shown), time-out in 3 digits, maximum in 2 digits.
    char message[12];
    std::snprintf(message, sizeof message, "Z50%c%03d%02d", hidden != 0 ? '0' : '1', t, m);
    int16_t r = LinkSendMessage(LINK_STX, message, 9, true, false);
    if (r != 0) return r;

    r = KeyAwaitReply(t, abortFn, "Z51");
    if (r != 0) return r;
    const int16_t length = LinkReceivedLength();
    const uint8_t* answer = LinkAnswer();
    if (answer[4] == '?') return LNK_CANCEL;  // the PIN pad's own time-out

    // The text runs from byte 4 to the ETX. The LRC position holds NUL, so an answer that
    // ends otherwise meets a NUL before any ETX.
    int16_t n = 0;
    for (int16_t i = 4; i <= length && answer[i] != LINK_ETX; ++i) {
        if (answer[i] == 0) return LNK_UNEXPECTED;
        if (n < m) out[n++] = static_cast<char>(answer[i]);
    }
    out[n] = '\0';
    return 0;
}

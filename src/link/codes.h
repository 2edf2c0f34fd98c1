// Internal result codes of the PIN-pad link (LNK_*). The exports translate them into host
// codes with TranslateCode() (src/api/translate.h).
#pragma once

#include <cstdint>

enum : int16_t {
    LNK_OK = 0,
    LNK_ALREADY = -1,
    LNK_CLOSE_FAILED = -2,
    LNK_NO_DRIVER_FN = -3,
    LNK_NO_DRIVER = -6,
    LNK_TOO_LONG = -7,  // a card command longer than the form allows
    LNK_PARAM = -8,
    LNK_UNSUPPORTED = -9,
    LNK_NOT_OPEN = -10,
    LNK_NO_RECORD = -11,
    LNK_OVERFLOW = -12,
    LNK_PORT = -80,
    LNK_BYTE_TIMEOUT = -81,
    LNK_RX_ERROR = -83,
    LNK_WRITE = -84,
    LNK_SC_NO_ANSWER = -90,
    LNK_SC_BAD_ANSWER = -91,
    LNK_SC_STATUS = -92,
    LNK_SC_STATUS3 = -93,
    LNK_SC_STATUS2 = -94,
    LNK_SC_ABORTED = -97,
    LNK_TIMEOUT = -400,
    LNK_CANCEL = -402,
    LNK_NO_ANSWER = -404,
    LNK_UNEXPECTED = -405,
    LNK_KEY_REFUSED = -406,
    LNK_NO_TRACK = -407,
    LNK_KEY_CLEAR = -408,
    // The host's abort callback, asked inside a receive of a wait (LinkWatchAbort), asked to
    // stop. Never leaves the link: the waits turn it into their cancel result.
    LNK_ABORTED = -409,
    LNK_KEY_F1 = -450,
    LNK_KEY_F2 = -451,
    LNK_KEY_F3 = -452,
    LNK_KEY_F4 = -453,
};

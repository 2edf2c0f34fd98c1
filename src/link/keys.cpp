#include "link/keys.h"

#include <cstdio>
#include <cstring>

#include "link/codes.h"
#include "link/deadline.h"
#include "link/device.h"
#include "link/display.h"
#include "link/frame.h"
#include "link/port.h"

namespace {

const int16_t kKeyPollPauseMs = 100;
const int32_t kLongTimeout = 8191;  // seconds; longer key waits are capped
const int32_t kCapQuarters = 32767;

bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// True when the answer in the frame buffer begins with the three message bytes.
bool AnswerIs(const char* code) {
    const int16_t length = LinkReceivedLength();
    const uint8_t* answer = LinkAnswer();
    return length > 3 && answer[1] == static_cast<uint8_t>(code[0]) &&
           answer[2] == static_cast<uint8_t>(code[1]) && answer[3] == static_cast<uint8_t>(code[2]);
}

// Keys common to both tables, or 1 when the key is not one of them.
int16_t CommonKeyValue(uint8_t key) {
    switch (key) {
        case '#':
            return 0;
        case '*':
            return LNK_KEY_CLEAR;
        case 'A':
            return LNK_KEY_F1;
        case 'B':
            return LNK_KEY_F2;
        case 'C':
            return LNK_KEY_F3;
        case 'D':
            return LNK_CANCEL;
        default:
            return 1;
    }
}

}  // namespace

int16_t KeyValueNormal(uint8_t key) {
    int16_t value = CommonKeyValue(key);
    if (value != 1) return value;
    if (key == '?') return LNK_TIMEOUT;  // the PIN pad's own time-out
    return key;
}

int16_t KeyValueBuffered(uint8_t key) {
    int16_t value = CommonKeyValue(key);
    if (value != 1) return value;
    if (key == 'X') return '0';
    // A byte above 0x7F (possible only in binary card-data mode, where bytes keep bit 7) is no
    // key of the keypad. Taken as a signed byte it would read as a link code (0x9F as -97, a
    // cancel; 0xFF as -1): it is given as its unsigned code, an unknown key like in normal mode.
    if (key >= 0x80) return key;
    return static_cast<signed char>(key);
}

int16_t KeyFetch() {
    DeviceRecord* d = DeviceCurrent();
    if ((d->line.wMode & DEV_MODE_KEY_BUFFER) == 0) return LNK_UNSUPPORTED;
    int16_t r = LinkSendMessage(LINK_STX, "Z441", 4, true, false);
    if (r != 0) return r;
    r = LinkReceiveAnswer(LINK_ANSWER_WAIT_MS, true);
    if (r != 0) return r;
    if (!AnswerIs("Z45")) return LNK_UNEXPECTED;
    // Bytes 4-5: number of keys in two decimal digits; keys from byte 6 up to the end byte.
    const int16_t length = LinkReceivedLength();
    const uint8_t* answer = LinkAnswer();
    if (length < 7 || !IsDigit(answer[4]) || !IsDigit(answer[5])) return 0;
    int32_t count = (answer[4] - '0') * 10 + (answer[5] - '0');
    if (d->lKeyCount < 0 || d->lKeyCount > DEVICE_KEYS_MAX) d->lKeyCount = 0;
    const int32_t freePlaces = DEVICE_KEYS_MAX - d->lKeyCount;
    const int32_t present = length - 1 - 6;
    if (count > freePlaces) count = freePlaces;
    if (count > present) count = present;
    for (int32_t i = 0; i < count; ++i) {
        d->acKeys[d->lKeyCount++] = static_cast<char>(answer[6 + i]);
    }
    return 0;
}

int16_t KeyTake() {
    DeviceRecord* d = DeviceCurrent();
    if (d->lKeyCount <= 0 || d->lKeyCount > DEVICE_KEYS_MAX) {
        d->lKeyCount = 0;
        int16_t r = KeyFetch();
        if (r != 0) return r;
        if (d->lKeyCount == 0) return LNK_TIMEOUT;
    }
    const uint8_t key = static_cast<uint8_t>(d->acKeys[0]);
    --d->lKeyCount;
    std::memmove(&d->acKeys[0], &d->acKeys[1], static_cast<size_t>(d->lKeyCount));
    return KeyValueBuffered(key);
}

void KeyBufferClear() {
    DeviceCurrent()->lKeyCount = 0;
}

int16_t KeyWaitAnswer(int32_t slices, LinkAbortFn abortFn) {
    // The wait also ends when its slices' time has passed on the clock, whatever came meanwhile.
    const LinkDeadline end =
        LinkDeadlineAfter(slices < 0 ? -1 : slices * static_cast<int32_t>(LINK_SLICE_MS));
    const LinkAbortFn previous = LinkWatchAbort(abortFn);
    int16_t r = LNK_TIMEOUT;
    for (;;) {
        r = LinkReceiveAnswer(LinkDeadlineLeft(end, LINK_SLICE_MS), true);
        if (r == LNK_ABORTED || LinkAbortAsked(abortFn)) {
            LinkWatchAbort(previous);
            DisplaySendCancel();
            return LNK_CANCEL;
        }
        if (slices > 0) --slices;
        if (slices == 0 || r != LNK_TIMEOUT || LinkDeadlinePassed(end)) break;
    }
    LinkWatchAbort(previous);
    return r;
}

int16_t KeyAwaitReply(int16_t t, LinkAbortFn abortFn, const char* code) {
    // The PIN pad times out by itself after t seconds; the library waits 1.5 t.
    int16_t r = KeyWaitAnswer(static_cast<int32_t>(t) * 6, abortFn);
    if (r == LNK_CANCEL) return r;
    if (r != 0) {
        DisplaySendCancel();
        return LNK_NO_ANSWER;
    }
    if (!AnswerIs(code)) {
        DisplaySendCancel();
        return LNK_UNEXPECTED;
    }
    return 0;
}

int16_t KeyWait(int16_t t, LinkAbortFn abortFn) {
    if (!DeviceSessionIsOpen()) return LNK_NOT_OPEN;

    if ((DeviceMode() & DEV_MODE_KEY_BUFFER) != 0) {
        // 100 ms polls, four per second; a negative time-out polls without limit.
        // A fetch, then 100 ms, until t seconds have passed on the clock (t 0: one fetch; t
        // negative: no limit; above 8191 s the wait is capped at 32767 quarter seconds).
        const int32_t limitMs = t < 0 ? -1 : (t > kLongTimeout ? kCapQuarters * 250 : t * 1000);
        const LinkDeadline end = LinkDeadlineAfter(limitMs);
        const LinkAbortFn previous = LinkWatchAbort(abortFn);
        int16_t r = KeyTake();
        while (r == LNK_TIMEOUT) {
            if (limitMs == 0 || LinkDeadlinePassed(end)) break;
            if (LinkAbortAsked(abortFn)) {
                r = LNK_CANCEL;
                break;
            }
            PortSleep(static_cast<int16_t>(LinkDeadlineLeft(end, kKeyPollPauseMs)));
            r = KeyTake();
        }
        LinkWatchAbort(previous);
        return r == LNK_ABORTED ? static_cast<int16_t>(LNK_CANCEL) : r;
    }

    if (t < 1 || t > 255) t = 255;
    char message[8];
    std::snprintf(message, sizeof message, "Z42%03d", t);
    int16_t r = LinkSendMessage(LINK_STX, message, 6, true, false);
    if (r != 0) return r;
    r = KeyAwaitReply(t, abortFn, "Z43");
    if (r != 0) return r;
    return KeyValueNormal(LinkAnswer()[4]);
}

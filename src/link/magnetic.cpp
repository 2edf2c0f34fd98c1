#include "link/magnetic.h"

#include "link/codes.h"
#include "link/deadline.h"
#include "link/device.h"
#include "link/display.h"
#include "link/frame.h"

namespace {

enum {
    kSlicesMax = 32767,
    kSlicesPerSecond = 4,
    kLongTimeout = 8191,
    kFieldsAt = 4,  // first field, after STX '8' '1' '.'
};

const uint32_t kSinglePollMs = 1;
const int16_t kNone = -1;  // no such field, no hexadecimal digit

// The held card-swipe message.
const uint8_t* Held() {
    return LinkSwipeMessage();
}

// Index of the first FS at or after `from` in the held message, or -1 when its text (which
// ends with the NUL at the LRC position) ends first.
int16_t FindFs(int16_t from) {
    for (int16_t i = from; i >= 0 && i < LINK_SWIPE_SIZE; ++i) {
        if (Held()[i] == LINK_FS) return i;
        if (Held()[i] == 0) return kNone;
    }
    return kNone;
}

int16_t HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return static_cast<int16_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int16_t>(c - 'A' + 10);
    return kNone;
}

// The status field at `at`: valid when its two digits are hexadecimal, the first with bits
// 0x3 clear and the second 0.
bool StatusValid(int16_t at) {
    if (at + 1 >= LINK_SWIPE_SIZE) return false;
    const int16_t high = HexValue(Held()[at]);
    const int16_t low = HexValue(Held()[at + 1]);
    return high >= 0 && (high & 0x3) == 0 && low == 0;
}

}  // namespace

int16_t MagSwipeWait(int16_t t, LinkAbortFn abortFn) {
    if (!DeviceSessionIsOpen()) return LNK_NOT_OPEN;
    if (LinkSwipePending()) {
        LinkSwipeConsume();
        return 0;
    }
    LinkSwipeForget();  // nothing is held here: an older message can no longer be read
    if (DeviceSlotUseIsOpen()) DeviceMagReaderOn();

    int32_t slices = t >= kLongTimeout ? kSlicesMax : static_cast<int32_t>(t) * kSlicesPerSecond;
    // The wait also ends when its slices' time has passed on the clock, whatever came meanwhile.
    const LinkDeadline end =
        LinkDeadlineAfter(slices < 0 ? -1 : slices * static_cast<int32_t>(LINK_SLICE_MS));
    const LinkAbortFn previous = LinkWatchAbort(abortFn);
    int16_t r = LinkPollSwipe(slices == 0 ? kSinglePollMs : LINK_SLICE_MS, false, true);
    while (r == LNK_TIMEOUT) {
        if (LinkAbortAsked(abortFn)) {
            r = LNK_ABORTED;
            break;
        }
        if (slices > 0) --slices;
        if (slices == 0 || LinkDeadlinePassed(end)) break;
        r = LinkPollSwipe(LinkDeadlineLeft(end, LINK_SLICE_MS), false, true);
    }
    LinkWatchAbort(previous);
    if (r == LNK_ABORTED) {
        DisplaySendCancel();
        return LNK_CANCEL;
    }
    if (r == 0) LinkSwipeConsume();
    return r;
}

int16_t MagTrackRead(int16_t n, int16_t size, char* out) {
    if (!DeviceSessionIsOpen()) return LNK_NOT_OPEN;
    if (n < 1 || n > 3) return LNK_PARAM;
    if (n == 3) return LNK_UNSUPPORTED;
    if (size < 1 || out == nullptr) return LNK_PARAM;
    if (Held()[1] != '8' || Held()[2] != '1' || Held()[3] != '.') {
        return LNK_NO_TRACK;
    }

    // The status of track 2 follows the second FS, that of track 1 the third; it counts only
    // when another FS closes it.
    const int16_t fs1 = FindFs(kFieldsAt);
    const int16_t fs2 = fs1 < 0 ? -1 : FindFs(static_cast<int16_t>(fs1 + 1));
    const int16_t fs3 = fs2 < 0 ? -1 : FindFs(static_cast<int16_t>(fs2 + 1));
    int16_t statusAt = -1;
    int16_t statusEnd = -1;
    if (n == 2 && fs2 >= 0) {
        statusAt = static_cast<int16_t>(fs2 + 1);
        statusEnd = fs3;
    } else if (n == 1 && fs3 >= 0) {
        statusAt = static_cast<int16_t>(fs3 + 1);
        statusEnd = FindFs(statusAt);
    }
    if (statusEnd >= 0 && !StatusValid(statusAt)) return LNK_NO_TRACK;

    int16_t at = kFieldsAt;
    if (n == 1) {
        if (fs1 < 0) return LNK_NO_ANSWER;
        at = static_cast<int16_t>(fs1 + 1);
    }
    if (at >= LINK_SWIPE_SIZE) return LNK_NO_ANSWER;  // the FS is the buffer's last byte
    if (Held()[at] == LINK_FS) return LNK_NO_TRACK;   // empty field

    int16_t copied = 0;
    for (; at < LINK_SWIPE_SIZE && Held()[at] != LINK_FS && copied < size - 1; ++at) {
        if (Held()[at] == 0) return LNK_NO_ANSWER;  // the message ends inside the track
        out[copied++] = static_cast<char>(Held()[at]);
    }
    if (at >= LINK_SWIPE_SIZE) return LNK_NO_ANSWER;
    if (copied == 0) return LNK_NO_TRACK;
    out[copied] = '\0';
    return 0;
}

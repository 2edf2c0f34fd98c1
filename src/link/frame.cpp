#include "link/frame.h"

#include <cstring>

#include "link/codes.h"
#include "link/deadline.h"
#include "link/diag.h"
#include "link/port.h"
#include "util/wipe.h"

namespace {

uint8_t s_frame[LINK_FRAME_SIZE];
uint8_t s_swipe[LINK_SWIPE_SIZE];

const LinkLine kNoLine = {0, 0};
const LinkLine* s_line = &kNoLine;

enum {
    kSendTries = 3,
    kNakMax = 5,
    // EOTs received in a row by a swipe poll that does not return on EOT.
    kEotMax = 64,
};

// The host's abort callback of the wait in progress (LinkWatchAbort) and when it was last
// asked.
LinkAbortFn s_watch = nullptr;
uint32_t s_lastAsk = 0;

// Asks the watched callback, which may itself call the exports (the watch is off meanwhile,
// so that their receives do not ask it again). True when it asks to stop.
bool AskWatched() {
    return LinkAbortAsked(s_watch);
}

// Sends and their acknowledgement waits are never interrupted for the callback: the frame
// buffer holds the frame to send again after a NAK, and a callback that shows a text would
// replace it. While one of these lives the watch is off.
struct Unwatched {
    LinkAbortFn saved;
    Unwatched() : saved(s_watch) { s_watch = nullptr; }
    ~Unwatched() { s_watch = saved; }
    Unwatched(const Unwatched&) = delete;
    Unwatched& operator=(const Unwatched&) = delete;
};

// Reads one byte before the deadline (one attempt at least, also when it has passed). While a
// callback is watched (`watched`: between frames, nothing of a frame received yet), it is
// asked whenever LINK_SLICE_MS have passed since it was last asked, whatever the line brings.
// Returns 0, -81 at the deadline, -409 when the callback asks to stop, or a port error.
int16_t ReadBefore(const LinkDeadline& deadline, bool watched, uint8_t* out) {
    for (;;) {
        uint32_t wait = LinkDeadlineLeft(deadline, 0xFFFFFFFFu);
        if (!watched || s_watch == nullptr) return PortReadByte(s_line->hPort, wait, out);
        uint32_t sinceAsk = PlatTickMs() - s_lastAsk;
        if (sinceAsk >= LINK_SLICE_MS) {
            if (AskWatched()) return LNK_ABORTED;
            sinceAsk = 0;
        }
        const uint32_t untilAsk = LINK_SLICE_MS - sinceAsk;
        if (wait <= untilAsk) return PortReadByte(s_line->hPort, wait, out);
        const int16_t r = PortReadByte(s_line->hPort, untilAsk, out);
        if (r != LNK_BYTE_TIMEOUT) return r;
    }
}

const uint32_t kSwipePollMs = 1;
const int16_t kSwipeSettleMs = 100;

int16_t s_receivedLength = 0;

bool SevenBitMode() {
    return (s_line->wMode & DEV_MODE_BINARY) == 0;
}

uint8_t Lrc(const uint8_t* bytes, int16_t from, int16_t to) {
    uint8_t lrc = 0;
    for (int16_t i = from; i <= to; ++i) lrc ^= bytes[i];
    return lrc;
}

bool IsEndByte(uint8_t b) {
    return b == LINK_ETX || b == LINK_SO;
}

// Failed send: the PIN pad is told EOT and the code goes up.
int16_t SendFailed(int16_t code) {
    DiagNoteValue("send failed, code", code);
    LinkSendControl(LINK_EOT);
    return code;
}

// Sends the frame in the frame buffer from its start byte to its end byte (`length` bytes; a
// negative length takes the text length of the buffer), its LRC appended. ACK wait 1000 ms
// (shortWait) or 4000 ms per byte.
int16_t LinkSend(bool waitAck, bool shortWait, int16_t length) {
    if (length < 0) {
        size_t textLength = strnlen(reinterpret_cast<const char*>(s_frame), LINK_FRAME_SIZE);
        if (textLength >= LINK_FRAME_SIZE) return LNK_OVERFLOW;
        length = static_cast<int16_t>(textLength);
    }
    if (length + 1 > LINK_FRAME_SIZE) return LNK_OVERFLOW;
    s_frame[length] = length < 2 ? 0 : Lrc(s_frame, 1, static_cast<int16_t>(length - 1));
    const int16_t frameLength = static_cast<int16_t>(length + 1);
    const uint32_t ackWait = shortWait ? LINK_ACK_WAIT_SHORT_MS : LINK_ACK_WAIT_MS;

    const Unwatched unwatched;
    for (int tx = 0; tx < kSendTries; ++tx) {
        // A swipe message waiting on the line must not be taken for the answer.
        LinkPollSwipe(kSwipePollMs, false, false);
        LinkPause();
        int16_t r = PortWrite(s_line->hPort, s_frame, frameLength);
        if (r != 0) return SendFailed(r);
        if (tx > 0) DiagNoteValue("frame sent again, transmission", tx + 1);
        DiagFrame(true, s_frame, length);
        if (!waitAck) return 0;

        // One deadline for the acknowledgement: bytes that are neither ACK, NAK nor STX are
        // skipped without granting more time.
        const LinkDeadline deadline = LinkDeadlineAfter(static_cast<int32_t>(ackWait));
        for (bool resend = false; !resend;) {
            uint8_t b = 0;
            r = ReadBefore(deadline, false, &b);
            if (r == LNK_BYTE_TIMEOUT) return SendFailed(LNK_NO_ANSWER);
            if (r != 0) return SendFailed(r);
            if (SevenBitMode()) b &= 0x7F;
            if (b == LINK_ACK) return 0;
            if (b == LINK_NAK) {
                DiagControl(false, LINK_NAK);
                resend = true;
            } else if (b == LINK_STX) {
                // The PIN pad is sending a message of its own (a swipe): take it, then repeat.
                LinkPollSwipe(LINK_BYTE_WAIT_MS, true, false);
                resend = true;
            } else if (LinkDeadlinePassed(deadline)) {
                return SendFailed(LNK_NO_ANSWER);
            }
        }
    }
    return SendFailed(LNK_NO_ANSWER);
}

}  // namespace

void LinkUseLine(const LinkLine* line) {
    s_line = line != nullptr ? line : &kNoLine;
}

const uint8_t* LinkAnswer() {
    return s_frame;
}

const uint8_t* LinkSwipeMessage() {
    return s_swipe;
}

void LinkSwipeForget() {
    LinkSwipeWipe();
}

void LinkSwipeWipe() {
    WipeSecret(s_swipe, sizeof s_swipe);
}

void LinkWipeFrame() {
    WipeSecret(s_frame, sizeof s_frame);
}

void LinkResetForTests() {
    std::memset(s_frame, 0, sizeof s_frame);
    std::memset(s_swipe, 0, sizeof s_swipe);
}

void LinkFillFrameForTests(uint8_t byte) {
    std::memset(s_frame, byte, sizeof s_frame);
}

uint8_t* LinkSwipeBufferForTests() {
    return s_swipe;
}

void LinkPause() {
    if ((s_line->wMode & DEV_MODE_NO_PAUSE) == 0) PortSleep(LINK_PAUSE_MS);
}

void LinkSendControl(uint8_t controlByte) {
    if (controlByte != LINK_ACK) DiagControl(true, controlByte);
    LinkPause();
    PortWrite(s_line->hPort, &controlByte, 1);
}

int16_t LinkReceive(uint8_t* buffer, int16_t capacity, int16_t start, uint32_t firstTimeoutMs,
                    bool acknowledge) {
    s_receivedLength = 0;
    if (start != 0 && start != 1) return LNK_PARAM;
    if (start == 1 && capacity > 0) buffer[0] = LINK_STX;
    int16_t pos = start;
    int retries = 0;
    bool counted = false;
    // A start byte read in this call makes the wait for a start byte 1000 ms from then on,
    // also after a NAK; a NAK before any start byte keeps the first-byte time-out.
    bool startSeen = false;
    int32_t remaining = 0;
    // The start byte is awaited until one deadline, which stray bytes do not move; a frame
    // that has begun must end within its frame time, each byte within 1000 ms of the last.
    LinkDeadline startBy = LinkDeadlineAfter(static_cast<int32_t>(firstTimeoutMs));
    LinkDeadline frameBy = LinkDeadlineAfter(LinkFrameTimeMs(capacity));

    for (;;) {
        if (pos >= capacity) {
            DiagNoteValue("frame longer than the buffer of", capacity);
            return LNK_OVERFLOW;
        }
        bool nak = false;
        // While waiting for a start byte, what is read goes to the buffer only when it starts a
        // frame: the swipe buffer's first byte is its pending mark, which a stray byte or an
        // EOT must not overwrite.
        uint8_t first = 0;
        uint8_t* into = pos == 0 ? &first : &buffer[pos];
        int16_t r;
        if (pos == 0) {
            r = ReadBefore(startBy, true, into);
        } else {
            LinkDeadline byteBy = LinkDeadlineAfter(static_cast<int32_t>(LINK_BYTE_WAIT_MS));
            if (static_cast<int32_t>(frameBy.dwEnd - byteBy.dwEnd) < 0) byteBy = frameBy;
            r = ReadBefore(byteBy, false, into);
        }
        if (r == LNK_ABORTED) return r;
        if (r == LNK_RX_ERROR || (r != 0 && pos > 0)) {
            nak = true;
        } else if (r == LNK_BYTE_TIMEOUT) {
            return LNK_TIMEOUT;
        } else if (r != 0) {
            return r;
        } else {
            if (SevenBitMode()) *into &= 0x7F;
            const uint8_t b = *into;
            if (pos == 0) {
                if (b == LINK_STX || b == LINK_SI) {
                    buffer[0] = b;
                    pos = 1;
                    counted = false;
                    startSeen = true;
                    frameBy = LinkDeadlineAfter(LinkFrameTimeMs(capacity));
                } else if (b == LINK_EOT) {
                    DiagControl(false, LINK_EOT);
                    return LNK_CANCEL;
                } else if (LinkDeadlinePassed(startBy)) {
                    return LNK_TIMEOUT;  // a stream of noise: no frame started in time
                }
                continue;
            }
            // Counted binary frames: 'I' '1'/'2' '4' '0' with a count in byte 5, and 'X' '0'
            // with a count in bytes 5-6. The count covers the data; then end byte and LRC.
            if (pos == 5 && buffer[1] == 'I' && (buffer[2] == '1' || buffer[2] == '2') &&
                buffer[3] == '4' && buffer[4] == '0') {
                counted = true;
                remaining = b + 2;
            } else if (pos == 6 && buffer[1] == 'X' && buffer[2] == '0') {
                counted = true;
                remaining = buffer[5] * 256 + buffer[6] + 2;
            }
            ++pos;
            if (counted && remaining > 0) {
                --remaining;
                continue;
            }
            if (pos >= 2 && IsEndByte(buffer[pos - 2])) {
                if (Lrc(buffer, 1, static_cast<int16_t>(pos - 2)) == buffer[pos - 1]) {
                    buffer[pos - 1] = 0;
                    if (acknowledge) LinkSendControl(LINK_ACK);
                    s_receivedLength = static_cast<int16_t>(pos - 1);
                    DiagFrame(false, buffer, s_receivedLength);
                    return 0;
                }
                nak = true;
            } else if (counted) {
                nak = true;  // the count ran out without an end byte in place
            }
        }
        if (nak) {
            LinkSendControl(LINK_NAK);
            pos = 0;
            if (++retries >= kNakMax) {
                DiagNote("no good frame after the fifth NAK");
                return LNK_NO_ANSWER;
            }
            // The copy that the PIN pad sends again: its start byte within 1000 ms once a
            // frame has begun in this call, else within the first-byte time-out.
            startBy = LinkDeadlineAfter(
                static_cast<int32_t>(startSeen ? LINK_BYTE_WAIT_MS : firstTimeoutMs));
        }
    }
}

int32_t LinkFrameTimeMs(int16_t capacity) {
    return static_cast<int32_t>(LINK_BYTE_WAIT_MS) +
           static_cast<int32_t>(capacity > 0 ? capacity : 0) * LINK_CHAR_TIME_MS;
}

LinkAbortFn LinkWatchAbort(LinkAbortFn abortFn) {
    const LinkAbortFn previous = s_watch;
    s_watch = abortFn;
    s_lastAsk = PlatTickMs();
    return previous;
}

bool LinkAbortAsked(LinkAbortFn abortFn) {
    if (abortFn == nullptr) return false;
    const LinkAbortFn watched = s_watch;
    s_watch = nullptr;
    const bool stop = abortFn() != 0;
    s_watch = watched;
    s_lastAsk = PlatTickMs();
    return stop;
}

int16_t LinkReceivedLength() {
    return s_receivedLength;
}

int16_t LinkPollSwipe(uint32_t firstTimeoutMs, bool resume, bool returnOnEot) {
    // The frame is received into a buffer of its own and copied into the swipe buffer only
    // when it is a whole, good card-swipe message: a frame that overflows, fails its LRC or is
    // cut off leaves no readable swipe behind, and a swipe still held survives it untouched.
    uint8_t incoming[LINK_SWIPE_SIZE];
    incoming[0] = 0;  // becomes the start byte once a frame has begun
    const bool wasPending = !resume && s_swipe[0] != 0;
    s_swipe[0] = 0;
    if (resume) incoming[0] = LINK_STX;
    const int16_t start = resume ? 1 : 0;
    // EOTs received meanwhile do not grant more time for the frame.
    const LinkDeadline deadline = LinkDeadlineAfter(static_cast<int32_t>(firstTimeoutMs));
    int16_t r = LinkReceive(incoming, LINK_SWIPE_SIZE, start, firstTimeoutMs, true);
    for (int eots = 0; r == LNK_CANCEL; ++eots) {
        if (returnOnEot || eots >= kEotMax) {
            WipeSecret(incoming, sizeof incoming);
            PortPurge(s_line->hPort);
            return LNK_CANCEL;
        }
        r = LinkReceive(incoming, LINK_SWIPE_SIZE, start,
                        LinkDeadlineLeft(deadline, firstTimeoutMs), true);
    }
    const int16_t length = LinkReceivedLength();
    if ((r == LNK_TIMEOUT || r == LNK_ABORTED) && incoming[0] == 0) {
        // A held swipe survives a poll in which no frame began (stray bytes and EOTs aside).
        WipeSecret(incoming, sizeof incoming);
        if (wasPending) s_swipe[0] = LINK_STX;
        return r;
    }
    if (r == LNK_TIMEOUT || r == LNK_ABORTED) {
        // A frame began and was rejected (NAKed, then nothing came): it has taken the held
        // swipe's place, and nothing of it is readable.
        WipeSecret(incoming, sizeof incoming);
        LinkSwipeWipe();
        return r;
    }
    if (r == 0 && length > 3 && incoming[1] == '8' && incoming[2] == '1' && incoming[3] == '.') {
        // Held: the message with the NUL at its LRC position; its start byte is the pending
        // mark. Nothing of an earlier, longer message stays behind it.
        LinkSwipeWipe();
        std::memcpy(s_swipe, incoming, static_cast<size_t>(length) + 1);
        WipeSecret(incoming, sizeof incoming);
        PortSleep(kSwipeSettleMs);
        PortPurge(s_line->hPort);
        return 0;
    }
    // Another message overwrites the held one, and a rejected frame leaves nothing readable.
    WipeSecret(incoming, sizeof incoming);
    LinkSwipeWipe();
    PortPurge(s_line->hPort);
    return r != 0 ? r : static_cast<int16_t>(LNK_UNEXPECTED);
}

bool LinkSwipePending() {
    return s_swipe[0] != 0;
}
void LinkSwipeConsume() {
    s_swipe[0] = 0;
}

int16_t LinkSendMessage(uint8_t startByte, const char* message, int16_t length, bool waitAck,
                        bool shortWait) {
    if (length < 0) length = static_cast<int16_t>(strnlen(message, LINK_FRAME_SIZE));
    // start byte, message, end byte, LRC
    if (length + 3 > LINK_FRAME_SIZE) return LNK_OVERFLOW;
    s_frame[0] = startByte;
    std::memcpy(&s_frame[1], message, static_cast<size_t>(length));
    s_frame[length + 1] = startByte == LINK_SI ? LINK_SO : LINK_ETX;
    return LinkSend(waitAck, shortWait, static_cast<int16_t>(length + 2));
}

int16_t LinkReceiveAnswer(uint32_t firstTimeoutMs, bool acknowledge) {
    return LinkReceive(s_frame, LINK_FRAME_CAPACITY, 0, firstTimeoutMs, acknowledge);
}

int16_t LinkSendFrame(const uint8_t* frame, int16_t length, bool waitAck) {
    if (length < 0) {
        size_t textLength = strnlen(reinterpret_cast<const char*>(frame), LINK_FRAME_SIZE);
        if (textLength >= LINK_FRAME_SIZE) return LNK_OVERFLOW;
        std::memcpy(s_frame, frame, textLength + 1);
        return LinkSend(waitAck, false, -1);
    }
    if (length + 1 > LINK_FRAME_SIZE) return LNK_OVERFLOW;
    std::memmove(s_frame, frame, static_cast<size_t>(length));
    return LinkSend(waitAck, false, length);
}

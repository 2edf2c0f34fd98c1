#include "link/frame.h"

#include <cstring>

#include "link/codes.h"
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
    // Bytes that are neither a start byte nor an acknowledgement are skipped, each one
    // restarting the byte time-out. A PIN pad that never stops sending such bytes would hold
    // the library for ever, so one wait skips at most this many (far more than any frame).
    kSkipMax = 1024,
    // EOTs received in a row by a swipe poll that does not return on EOT.
    kEotMax = 64,
};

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

    for (int tx = 0; tx < kSendTries; ++tx) {
        // A swipe message waiting on the line must not be taken for the answer.
        LinkPollSwipe(kSwipePollMs, false, false);
        LinkPause();
        int16_t r = PortWrite(s_line->hPort, s_frame, frameLength);
        if (r != 0) return SendFailed(r);
        if (tx > 0) DiagNoteValue("frame sent again, transmission", tx + 1);
        DiagFrame(true, s_frame, length);
        if (!waitAck) return 0;

        bool resend = false;
        for (int skipped = 0; !resend; ++skipped) {
            if (skipped > kSkipMax) return SendFailed(LNK_NO_ANSWER);
            uint8_t b = 0;
            r = PortReadByte(s_line->hPort, ackWait, &b);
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
    s_swipe[0] = 0;
    s_swipe[1] = 0;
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
    int32_t remaining = 0;
    uint32_t timeout = firstTimeoutMs;
    int skipped = 0;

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
        int16_t r = PortReadByte(s_line->hPort, timeout, into);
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
                    timeout = LINK_BYTE_WAIT_MS;  // also after a NAK, for the rest of the call
                } else if (b == LINK_EOT) {
                    DiagControl(false, LINK_EOT);
                    return LNK_CANCEL;
                } else if (++skipped > kSkipMax) {
                    return LNK_TIMEOUT;  // a stream of noise: no frame started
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
        }
    }
}

int16_t LinkReceivedLength() {
    return s_receivedLength;
}

int16_t LinkPollSwipe(uint32_t firstTimeoutMs, bool resume, bool returnOnEot) {
    bool wasPending = false;
    if (!resume && s_swipe[0] != 0) {
        wasPending = true;
        s_swipe[0] = 0;
    } else if (resume) {
        s_swipe[0] = LINK_STX;
    }
    const int16_t start = resume ? 1 : 0;
    int16_t r = LinkReceive(s_swipe, LINK_SWIPE_SIZE, start, firstTimeoutMs, true);
    for (int eots = 0; r == LNK_CANCEL; ++eots) {
        if (returnOnEot || eots >= kEotMax) {
            s_swipe[0] = 0;
            PortPurge(s_line->hPort);
            return LNK_CANCEL;
        }
        r = LinkReceive(s_swipe, LINK_SWIPE_SIZE, start, firstTimeoutMs, true);
    }
    if (r == LNK_TIMEOUT) {
        // A held swipe survives a poll in which nothing arrived.
        s_swipe[0] = (wasPending && s_swipe[0] == 0) ? LINK_STX : 0;
        return LNK_TIMEOUT;
    }
    if (r != 0) {
        s_swipe[0] = 0;
        PortPurge(s_line->hPort);
        return r;
    }
    if (s_swipe[1] == '8' && s_swipe[2] == '1' && s_swipe[3] == '.') {
        PortSleep(kSwipeSettleMs);
        PortPurge(s_line->hPort);
        return 0;  // held: its start byte is the pending mark
    }
    s_swipe[0] = 0;
    PortPurge(s_line->hPort);
    return LNK_UNEXPECTED;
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

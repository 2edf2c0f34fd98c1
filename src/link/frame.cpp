#include "link/frame.h"

#include <cstring>

#include "link/codes.h"
#include "link/device.h"
#include "link/port.h"

uint8_t g_abLinkFrame[LINK_FRAME_SIZE];
uint8_t g_abLinkSwipe[LINK_SWIPE_SIZE];
uint8_t g_abLinkSmartCard[LINK_SMART_CARD_SIZE];

namespace {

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
    return (DeviceMode() & DEV_MODE_BINARY) == 0;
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
    LinkSendControl(LINK_EOT);
    return code;
}

}  // namespace

void LinkPause() {
    if ((DeviceMode() & DEV_MODE_NO_PAUSE) == 0) PortSleep(LINK_PAUSE_MS);
}

void LinkSendControl(uint8_t controlByte) {
    LinkPause();
    PortWrite(DevicePort(), &controlByte, 1);
}

int16_t LinkSend(bool waitAck, bool shortWait, int16_t length) {
    if (length < 0) {
        size_t textLength = strnlen(reinterpret_cast<const char*>(g_abLinkFrame), LINK_FRAME_SIZE);
        if (textLength >= LINK_FRAME_SIZE) return LNK_OVERFLOW;
        length = static_cast<int16_t>(textLength);
    }
    if (length + 1 > LINK_FRAME_SIZE) return LNK_OVERFLOW;
    g_abLinkFrame[length] =
        length < 2 ? 0 : Lrc(g_abLinkFrame, 1, static_cast<int16_t>(length - 1));
    const int16_t frameLength = static_cast<int16_t>(length + 1);
    const uint32_t ackWait = shortWait ? LINK_ACK_WAIT_SHORT_MS : LINK_ACK_WAIT_MS;

    for (int tx = 0; tx < kSendTries; ++tx) {
        // A swipe message waiting on the line must not be taken for the answer.
        LinkPollSwipe(kSwipePollMs, false, false);
        LinkPause();
        int16_t r = PortWrite(DevicePort(), g_abLinkFrame, frameLength);
        if (r != 0) return SendFailed(r);
        if (!waitAck) return 0;

        bool resend = false;
        for (int skipped = 0; !resend; ++skipped) {
            if (skipped > kSkipMax) return SendFailed(LNK_NO_ANSWER);
            uint8_t b = 0;
            r = PortReadByte(DevicePort(), ackWait, &b);
            if (r == LNK_BYTE_TIMEOUT) return SendFailed(LNK_NO_ANSWER);
            if (r != 0) return SendFailed(r);
            if (SevenBitMode()) b &= 0x7F;
            if (b == LINK_ACK) return 0;
            if (b == LINK_NAK) {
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
        if (pos >= capacity) return LNK_OVERFLOW;
        bool nak = false;
        // While waiting for a start byte, what is read goes to the buffer only when it starts a
        // frame: the swipe buffer's first byte is its pending mark, which a stray byte or an
        // EOT must not overwrite.
        uint8_t first = 0;
        uint8_t* into = pos == 0 ? &first : &buffer[pos];
        int16_t r = PortReadByte(DevicePort(), timeout, into);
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
            if (++retries >= kNakMax) return LNK_NO_ANSWER;
        }
    }
}

int16_t LinkReceivedLength() {
    return s_receivedLength;
}

int16_t LinkPollSwipe(uint32_t firstTimeoutMs, bool resume, bool returnOnEot) {
    bool wasPending = false;
    if (!resume && g_abLinkSwipe[0] != 0) {
        wasPending = true;
        g_abLinkSwipe[0] = 0;
    } else if (resume) {
        g_abLinkSwipe[0] = LINK_STX;
    }
    const int16_t start = resume ? 1 : 0;
    int16_t r = LinkReceive(g_abLinkSwipe, LINK_SWIPE_SIZE, start, firstTimeoutMs, true);
    for (int eots = 0; r == LNK_CANCEL; ++eots) {
        if (returnOnEot || eots >= kEotMax) {
            g_abLinkSwipe[0] = 0;
            PortPurge(DevicePort());
            return LNK_CANCEL;
        }
        r = LinkReceive(g_abLinkSwipe, LINK_SWIPE_SIZE, start, firstTimeoutMs, true);
    }
    if (r == LNK_TIMEOUT) {
        // A held swipe survives a poll in which nothing arrived.
        g_abLinkSwipe[0] = (wasPending && g_abLinkSwipe[0] == 0) ? LINK_STX : 0;
        return LNK_TIMEOUT;
    }
    if (r != 0) {
        g_abLinkSwipe[0] = 0;
        PortPurge(DevicePort());
        return r;
    }
    if (g_abLinkSwipe[1] == '8' && g_abLinkSwipe[2] == '1' && g_abLinkSwipe[3] == '.') {
        PortSleep(kSwipeSettleMs);
        PortPurge(DevicePort());
        return 0;  // held: its start byte is the pending mark
    }
    g_abLinkSwipe[0] = 0;
    PortPurge(DevicePort());
    return LNK_UNEXPECTED;
}

bool LinkSwipePending() {
    return g_abLinkSwipe[0] != 0;
}
void LinkSwipeConsume() {
    g_abLinkSwipe[0] = 0;
}

int16_t LinkSendMessage(uint8_t startByte, const char* message, int16_t length, bool waitAck,
                        bool shortWait) {
    if (length < 0) length = static_cast<int16_t>(strnlen(message, LINK_FRAME_SIZE));
    // start byte, message, end byte, LRC
    if (length + 3 > LINK_FRAME_SIZE) return LNK_OVERFLOW;
    g_abLinkFrame[0] = startByte;
    std::memcpy(&g_abLinkFrame[1], message, static_cast<size_t>(length));
    g_abLinkFrame[length + 1] = startByte == LINK_SI ? LINK_SO : LINK_ETX;
    return LinkSend(waitAck, shortWait, static_cast<int16_t>(length + 2));
}

int16_t LinkReceiveAnswer(uint32_t firstTimeoutMs, bool acknowledge) {
    return LinkReceive(g_abLinkFrame, LINK_FRAME_CAPACITY, 0, firstTimeoutMs, acknowledge);
}

int16_t LinkSlotSend(const uint8_t* frame, int16_t length, bool waitAck) {
    if (!DeviceSlotUseIsOpen()) return LNK_NOT_OPEN;
    if (length < 0) {
        size_t textLength = strnlen(reinterpret_cast<const char*>(frame), LINK_FRAME_SIZE);
        if (textLength >= LINK_FRAME_SIZE) return LNK_OVERFLOW;
        std::memcpy(g_abLinkFrame, frame, textLength + 1);
        return LinkSend(waitAck, false, -1);
    }
    if (length + 1 > LINK_FRAME_SIZE) return LNK_OVERFLOW;
    std::memmove(g_abLinkFrame, frame, static_cast<size_t>(length));
    return LinkSend(waitAck, false, length);
}

int16_t LinkSlotReceive(uint8_t* buffer, int16_t capacity, uint32_t firstTimeoutMs,
                        bool acknowledge) {
    if (!DeviceSlotUseIsOpen()) return LNK_NOT_OPEN;
    return LinkReceive(buffer, capacity, 0, firstTimeoutMs, acknowledge);
}

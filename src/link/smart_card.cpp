#include "link/smart_card.h"

#include <cstring>

#include "util/convert.h"
#include "link/codes.h"
#include "link/deadline.h"
#include "link/device.h"
#include "link/frame.h"
#include "link/port.h"
#include "util/wipe.h"

namespace {

enum {
    kStatusAt = 4,  // status character of every card-reader answer
    kPinSlicesPerSecond = 20,
    kTextSwAt = 5,  // text answer: SW1 SW2 in hexadecimal at 5-8, FS at 9, data from 10
    kTextFsAt = 9,
    kTextDataAt = 10,
    kBinaryCountAt = 5,  // binary answer: count at 5, SW1 SW2 at 6-7, FS at 8, data from 9
    kBinaryFsAt = 8,
    kBinaryDataAt = 9,
    kFrameDataMax = 245,  // data bytes of one binary answer frame
};

const int16_t kCancelSettleMs = 250;

// Card-slot messages and their answers.
uint8_t s_message[LINK_SMART_CARD_SIZE];

uint8_t s_attached = 0;    // bits 0x01 slot 1, 0x02 slot 2
bool s_resetDone = false;  // chip interface reset of this card-slot use
uint8_t s_answer[SC_ANSWER_MAX];
int16_t s_answerCount = 0;
uint8_t s_protocol = 0;  // T of the last answer to reset

uint8_t SlotBit(uint8_t s) {
    return static_cast<uint8_t>(1u << (s - 1));
}

bool IsAttached(uint8_t s) {
    return (s == SC_SLOT_CARD || s == SC_SLOT_SAM) && (s_attached & SlotBit(s)) != 0;
}

char SlotChar(uint8_t s) {
    return static_cast<char>('0' + (s - 1));
}

// Sends s_message[0..length) (STX to ETX) and receives the answer into it.
// Returns 0, or -90 when either fails.
int16_t Exchange(int16_t length, uint32_t firstTimeoutMs) {
    if (LinkSlotSend(s_message, length, true) != 0) return LNK_SC_NO_ANSWER;
    if (LinkSlotReceive(s_message, LINK_SMART_CARD_SIZE, firstTimeoutMs, true) != 0) {
        return LNK_SC_NO_ANSWER;
    }
    return 0;
}

// Builds STX 'I' '0' code slot ETX in s_message and exchanges it.
int16_t ShortRequest(char code, uint8_t s) {
    const uint8_t message[] = {
        LINK_STX, 'I', '0', static_cast<uint8_t>(code), static_cast<uint8_t>(SlotChar(s)),
        LINK_ETX};
    std::memcpy(s_message, message, sizeof message);
    return Exchange(static_cast<int16_t>(sizeof message), LINK_ANSWER_WAIT_MS);
}

// Status character of the answer in s_message, 0 when the frame is too short for it.
uint8_t AnswerStatus() {
    return LinkReceivedLength() > kStatusAt ? s_message[kStatusAt] : 0;
}

// One byte from the hexadecimal pair at s_message[at], which must lie before `end`.
bool ReadPair(int16_t at, int16_t end, uint8_t* out) {
    uint16_t value = 0;
    if (at < 0 || at + 1 >= end) return false;
    if (!HexToWord(reinterpret_cast<const char*>(&s_message[at]), 2, &value)) {
        return false;
    }
    *out = static_cast<uint8_t>(value);
    return true;
}

// The answer to reset from `at` on: TS, T0, the interface bytes up to TD1. A missing or
// unreadable byte ends the reading; T stays 0 then.
void ReadAnswerToReset(int16_t at, int16_t end) {
    uint8_t ts = 0;
    uint8_t t0 = 0;
    if (!ReadPair(at, end, &ts) || (ts != 0x3B && ts != 0x3F)) return;
    at += 2;
    if (!ReadPair(at, end, &t0)) return;
    at += 2;
    // TA1, TB1, TC1 are present by bits 0x10, 0x20, 0x40 of T0 (ISO/IEC 7816-3).
    for (uint8_t bit = 0x10; bit <= 0x40; bit = static_cast<uint8_t>(bit << 1)) {
        if ((t0 & bit) != 0) at += 2;
    }
    uint8_t td1 = 0;
    if ((t0 & 0x80) != 0 && ReadPair(at, end, &td1)) s_protocol = td1 & 0x0F;
}

// Checks one binary answer frame in s_message and appends its data to answer.
// Returns 0, -91 or -92; *more is true when a second frame follows.
int16_t TakeBinaryFrame(uint8_t* answer, int16_t* written, bool* more) {
    const int16_t received = LinkReceivedLength();
    const int16_t length = received > kBinaryCountAt ? s_message[kBinaryCountAt] + 7 : received;
    if (length < 6) return LNK_SC_BAD_ANSWER;
    if (AnswerStatus() != '0') return LNK_SC_STATUS;
    if (length > received) return LNK_SC_BAD_ANSWER;  // the count runs past the frame
    if (length < 10 || s_message[kBinaryFsAt] != LINK_FS) return LNK_SC_BAD_ANSWER;
    const int16_t count = static_cast<int16_t>(length - 10);
    if (count > kFrameDataMax) return LNK_SC_BAD_ANSWER;
    std::memcpy(&answer[*written], &s_message[kBinaryDataAt], static_cast<size_t>(count));
    *written = static_cast<int16_t>(*written + count);
    *more = s_message[2] == '2';
    return 0;
}

int16_t BinaryAnswer(uint8_t* answer, int16_t* written) {
    bool more = false;
    int16_t r = TakeBinaryFrame(answer, written, &more);
    if (r != 0) return r;
    if (more) {
        if (LinkSlotReceive(s_message, LINK_SMART_CARD_SIZE, LINK_ANSWER_WAIT_MS, true) != 0) {
            return LNK_SC_NO_ANSWER;
        }
        r = TakeBinaryFrame(answer, written, &more);
        if (r != 0) return r;
        if (more) return LNK_SC_BAD_ANSWER;  // answers have two frames at most
    }
    answer[(*written)++] = s_message[kBinaryCountAt + 1];
    answer[(*written)++] = s_message[kBinaryCountAt + 2];
    return 0;
}

int16_t TextAnswer(uint8_t* answer, int16_t* written) {
    // The text up to and including the ETX; the NUL at the LRC position ends it.
    const int16_t length = static_cast<int16_t>(
        strnlen(reinterpret_cast<const char*>(s_message), LinkReceivedLength() + 1));
    if (length < 6) return LNK_SC_BAD_ANSWER;
    if (AnswerStatus() != '0') return LNK_SC_STATUS;
    if (length < 11 || s_message[kTextFsAt] != LINK_FS) return LNK_SC_BAD_ANSWER;
    uint8_t sw1 = 0;
    uint8_t sw2 = 0;
    if (!ReadPair(kTextSwAt, length, &sw1) || !ReadPair(kTextSwAt + 2, length, &sw2)) {
        return LNK_SC_BAD_ANSWER;
    }
    int16_t at = kTextDataAt;
    for (; at < length && s_message[at] != LINK_ETX; at += 2) {
        if (!ReadPair(at, length, &answer[*written])) return LNK_SC_BAD_ANSWER;
        ++*written;
    }
    if (at >= length) return LNK_SC_BAD_ANSWER;  // no ETX
    answer[(*written)++] = sw1;
    answer[(*written)++] = sw2;
    return 0;
}

}  // namespace

uint8_t ScAttached() {
    return s_attached;
}

int16_t LinkSlotSend(const uint8_t* frame, int16_t length, bool waitAck) {
    if (!DeviceSlotUseIsOpen()) return LNK_NOT_OPEN;
    return LinkSendFrame(frame, length, waitAck);
}

int16_t LinkSlotReceive(uint8_t* buffer, int16_t capacity, uint32_t firstTimeoutMs,
                        bool acknowledge) {
    if (!DeviceSlotUseIsOpen()) return LNK_NOT_OPEN;
    return LinkReceive(buffer, capacity, 0, firstTimeoutMs, acknowledge);
}

const uint8_t* ScMessage() {
    return s_message;
}

void ScWipeBuffers() {
    WipeSecret(s_message, sizeof s_message);
    LinkWipeFrame();
}

void ScResetForTests() {
    s_attached = 0;
    s_resetDone = false;
    s_answerCount = 0;
    s_protocol = 0;
    std::memset(s_message, 0, sizeof s_message);
}

int16_t ScAttach(uint8_t s, const char* config) {
    if (s != SC_SLOT_CARD && s != SC_SLOT_SAM) return LNK_PARAM;
    if (IsAttached(s)) return LNK_ALREADY;
    if (s_attached == 0) {
        int16_t r = DeviceSlotUseOpen(config);
        if (r != 0) return r;
    }
    s_attached |= SlotBit(s);
    // Models '2' and 'M' need the chip interface reset before the first slot is used.
    if (!DeviceHasCap(DEV_CAP_CHIP_RESET)) return 0;
    if (s_attached != SlotBit(s)) return 0;
    int16_t r = ScReset();
    if (r != 0) ScDetach(s);
    return r;
}

int16_t ScDetach(uint8_t s) {
    if (!IsAttached(s)) return 0;
    if (s_attached == SlotBit(s)) {
        s_resetDone = false;
        int16_t r = DeviceSlotUseClose();
        if (r != 0) return r;
    }
    s_attached &= static_cast<uint8_t>(~SlotBit(s));
    return 0;
}

int16_t ScReset() {
    if (s_resetDone) return 0;
    const uint8_t message[] = {LINK_STX, 'I', '0', '0', LINK_ETX};
    std::memcpy(s_message, message, sizeof message);
    int16_t r = LinkSlotSend(s_message, static_cast<int16_t>(sizeof message), true);
    if (r != 0) return r;
    // The PIN pad answers the reset with EOT alone.
    r = LinkSlotReceive(s_message, LINK_SMART_CARD_SIZE, LINK_ANSWER_WAIT_MS, false);
    if (r != LNK_CANCEL) return LNK_SC_NO_ANSWER;
    s_resetDone = true;
    return 0;
}

int16_t ScPower(uint8_t s, int16_t action) {
    if (!IsAttached(s)) return LNK_NOT_OPEN;
    s_answerCount = 0;
    s_protocol = 0;
    if (action < 0 || action > 2) return LNK_PARAM;
    if (action == 2) return 0;  // power off: nothing is sent
    int16_t r = ScReset();
    if (r != 0) return r;
    r = ShortRequest('3', s);
    if (r != 0) return r;
    switch (AnswerStatus()) {
        case '0':
            break;
        case '2':
            return LNK_SC_STATUS2;
        case '3':
            return LNK_SC_STATUS3;
        default:
            return LNK_SC_STATUS;
    }

    // Answer bytes in hexadecimal up to an FS (15 at most), then the answer to reset.
    const int16_t end = static_cast<int16_t>(LinkReceivedLength() - 1);  // the end byte
    int16_t at = kStatusAt + 1;
    int16_t count = 0;
    while (at < end && s_message[at] != LINK_FS) {
        if (count == SC_ANSWER_MAX || !ReadPair(at, end, &s_answer[count]))
            return LNK_SC_BAD_ANSWER;
        ++count;
        at += 2;
    }
    if (at >= end) return LNK_SC_BAD_ANSWER;  // no FS
    s_answerCount = count;
    ReadAnswerToReset(static_cast<int16_t>(at + 1), end);
    return 0;
}

int16_t ScCapabilities(uint8_t s, int16_t request, int16_t* length, uint8_t* data) {
    *length = 0;
    if (!IsAttached(s)) return LNK_NOT_OPEN;
    switch (request) {
        case SC_CAP_PRESENCE: {
            int16_t r = ShortRequest('5', s);
            if (r != 0) return r;
            const uint8_t status = AnswerStatus();
            if (status != '0' && status != '1') return LNK_SC_BAD_ANSWER;
            data[0] = status == '1' ? 2 : 0;
            *length = 1;
            return 0;
        }
        case SC_CAP_UNSUPPORTED:
            return LNK_UNSUPPORTED;
        case SC_CAP_ANSWER:
            std::memcpy(data, s_answer, static_cast<size_t>(s_answerCount));
            *length = s_answerCount;
            return 0;
        case SC_CAP_ZERO:
            data[0] = 0;
            *length = 1;
            return 0;
        case SC_CAP_PROTOCOL:
            data[0] = s == SC_SLOT_CARD ? s_protocol : 0;
            *length = 1;
            return 0;
        default:
            return LNK_PARAM;
    }
}

int16_t ScTransmit(uint8_t s, int16_t n, const uint8_t* command, int16_t* answerLength,
                   uint8_t* answer) {
    *answerLength = 0;
    const bool binary = (DeviceMode() & DEV_MODE_BINARY) != 0;
    if (!IsAttached(s)) return LNK_NOT_OPEN;
    if (n < 0 || n > (binary ? SC_COMMAND_MAX : SC_COMMAND_MAX_TEXT)) return LNK_TOO_LONG;

    // 'I', form, '4', slot, direction ('1' for T=1, or a 5-byte command whose last byte asks
    // for data), then the command as hexadecimal text or as a count and raw bytes.
    const bool outgoing = s_protocol == 1 || (n == 5 && command[4] != 0);
    int16_t m = 0;
    s_message[m++] = LINK_STX;
    s_message[m++] = 'I';
    s_message[m++] = binary ? '1' : '0';
    s_message[m++] = '4';
    s_message[m++] = static_cast<uint8_t>(SlotChar(s));
    s_message[m++] = outgoing ? '1' : '0';
    if (binary) {
        s_message[m++] = static_cast<uint8_t>(n);
        if (n > 0) std::memcpy(&s_message[m], command, static_cast<size_t>(n));
        m = static_cast<int16_t>(m + n);
    } else {
        BytesToHex(reinterpret_cast<char*>(&s_message[m]), command, n);
        m = static_cast<int16_t>(m + 2 * n);
    }
    s_message[m++] = LINK_ETX;
    int16_t r = Exchange(m, LINK_ANSWER_WAIT_MS);
    if (r != 0) return r;

    int16_t written = 0;
    r = binary ? BinaryAnswer(answer, &written) : TextAnswer(answer, &written);
    if (r != 0) return r;
    *answerLength = written;
    return 0;
}

void ScCancel() {
    const uint8_t message[] = {LINK_STX, '7', '2', LINK_ETX};
    LinkSlotSend(message, static_cast<int16_t>(sizeof message), true);
    PortSleep(kCancelSettleMs);
}

int16_t ScVerifyPin(uint8_t s, const char* prompt, int16_t t, const uint8_t* header, int16_t format,
                    LinkAbortFn abortFn, uint8_t* sw) {
    if (!IsAttached(s)) return LNK_NOT_OPEN;
    if (t < 1 || t > SC_PIN_TIMEOUT_MAX) t = SC_PIN_TIMEOUT_MAX;

    // 'I' '0' '7' slot, header (8 hexadecimal characters), format, '0', t, prompt.
    char* text = reinterpret_cast<char*>(s_message);
    int16_t m = 0;
    text[m++] = static_cast<char>(LINK_STX);
    std::memcpy(&text[m], "I07", 3);
    m += 3;
    text[m++] = SlotChar(s);
    BytesToHex(&text[m], header, 4);
    m += 8;
    const uint8_t formatByte = static_cast<uint8_t>(format);
    BytesToHex(&text[m], &formatByte, 1);
    m += 2;
    text[m++] = '0';
    NumToDigits(static_cast<uint32_t>(t), 10, 3, &text[m]);
    m += 3;
    if (prompt != nullptr) {
        for (int i = 0; i < 16 && static_cast<signed char>(prompt[i]) >= 0x20; ++i) {
            text[m++] = prompt[i];
        }
    }
    text[m++] = static_cast<char>(LINK_ETX);
    if (LinkSlotSend(s_message, m, true) != 0) return LNK_SC_NO_ANSWER;

    int32_t slices = static_cast<int32_t>(t) * kPinSlicesPerSecond;
    // The wait also ends when its slices' time has passed on the clock, whatever came meanwhile.
    const LinkDeadline end = LinkDeadlineAfter(slices * static_cast<int32_t>(LINK_SLICE_MS));
    const LinkAbortFn previous = LinkWatchAbort(abortFn);
    int16_t r = 0;
    for (;;) {
        r = LinkSlotReceive(s_message, LINK_SMART_CARD_SIZE, LinkDeadlineLeft(end, LINK_SLICE_MS),
                            true);
        if (r == LNK_ABORTED || LinkAbortAsked(abortFn)) {
            LinkWatchAbort(previous);
            ScCancel();
            return LNK_SC_ABORTED;
        }
        if (slices > 0) --slices;
        if (slices == 0 || r != LNK_TIMEOUT || LinkDeadlinePassed(end)) break;
    }
    LinkWatchAbort(previous);
    if (r != 0) {
        ScCancel();
        return r == LNK_TIMEOUT ? LNK_TIMEOUT : LNK_SC_NO_ANSWER;
    }

    switch (AnswerStatus()) {
        case '0': {
            const int16_t end = static_cast<int16_t>(LinkReceivedLength() - 1);
            uint8_t sw1 = 0;
            uint8_t sw2 = 0;
            if (!ReadPair(kTextSwAt, end, &sw1) || !ReadPair(kTextSwAt + 2, end, &sw2)) {
                return LNK_SC_BAD_ANSWER;
            }
            sw[0] = sw1;
            sw[1] = sw2;
            return 0;
        }
        case 'T':
            return LNK_TIMEOUT;  // the PIN pad's own time-out
        case '2':
            return LNK_SC_STATUS2;
        case 'F':
            return LNK_SC_STATUS;
        case 'a':
            return LNK_PARAM;
        default:
            ScCancel();
            return LNK_SC_ABORTED;
    }
}

/*
 * Runs one PIN entry as a fixed sequence: check the arguments, select the master key, send the
 * entry request, then wait for the answer and unpack it. Every answer is read in place from the
 * frame layer's buffer, so it must be used before the next receive. The caller's outputs are
 * written only after the whole answer has been checked, and every failure leaves them untouched.
 */
#include "link/pin_entry.h"

#include <cstring>

#include "util/convert.h"
#include "link/codes.h"
#include "link/device.h"
#include "link/display.h"
#include "link/frame.h"
#include "link/keys.h"

namespace {

enum {
    kSlicesMax = 32767,
    kSlicesPerSecond = 4,
    kLongTimeout = 8191,  // from here on the slice count is capped
    // Answer '7' '1': PIN length at bytes 5-6, PIN block in hexadecimal at bytes 9-24.
    kAnswerLengthAt = 5,
    kAnswerBlockAt = 9,
    // 9 + 16 + 1 = 26 bytes.
    kAnswerMin = kAnswerBlockAt + 2 * PIN_KEY_BYTES + 1,  // through the end byte
};

// Value of a PIN length digit: '0'-'9' and 'A'-'F' as hexadecimal digits, others 0.
int16_t LengthDigit(uint8_t c) {
    // The two digits are weighted by ten even when they are letters: "04" gives 4, "10" gives 10
    // and "0C" gives 12.
    if (c >= '0' && c <= '9') return static_cast<int16_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int16_t>(c - 'A' + 10);
    return 0;
}

bool IsHexDigit(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

int16_t PinKeySelect(uint8_t k) {
    const bool fixed = (DeviceMode() & DEV_MODE_FIXED_SPEED) != 0;
    // k must be 0 to 9 for '0' + k to be one digit; PinEntry checks this before it calls. A length
    // of 3 leaves the 'C' out.
    char message[4] = {'0', '8', static_cast<char>('0' + k), 'C'};
    int16_t r = LinkSendMessage(LINK_SI, message, fixed ? 3 : 4, true, false);
    if (r != 0) return r;

    int16_t result = 0;
    if (!fixed) {
        r = LinkReceiveAnswer(LINK_ANSWER_WAIT_MS, true);
        if (r != 0) return LNK_NO_ANSWER;
        const uint8_t* answer = LinkAnswer();
        if (LinkReceivedLength() < 4 || answer[1] != '0' || answer[2] != '8') {
            return LNK_UNEXPECTED;
        }
        // A refusal is only remembered here, because the closing EOT still has to be read; left
        // unread, it could look like a cancel to a later receive.
        result = answer[3] == 'F' ? 0 : LNK_KEY_REFUSED;
    }
    // The PIN pad closes the selection with EOT, which the receiver reports as -402.
    r = LinkReceiveAnswer(LINK_ANSWER_WAIT_MS, false);
    return r == LNK_CANCEL ? result : static_cast<int16_t>(LNK_NO_ANSWER);
}

int16_t PinEntry(const char* message, int16_t t, LinkAbortFn abortFn, int16_t keyMode,
                 const char* account, uint8_t k, const uint8_t* workingKey, int16_t* pinLength,
                 uint8_t* pinBlock) {
    if (!DeviceSessionIsOpen()) return LNK_NOT_OPEN;
    // Looks at 20 characters at most, which is enough to tell that an account is too long.
    const size_t accountLength = strnlen(account, PIN_ACCOUNT_MAX + 1);
    if (accountLength > PIN_ACCOUNT_MAX) return LNK_PARAM;
    if (k > PIN_MASTER_KEY_MAX) return LNK_PARAM;
    if (keyMode != PIN_KEY_MODE_MASTER) return LNK_UNSUPPORTED;

    int16_t r = PinKeySelect(k);
    if (r != 0) return r;
    // Keys buffered before the entry are dropped.
    if ((DeviceMode() & DEV_MODE_KEY_BUFFER) != 0) KeyBufferClear();

    // 'Z' '6' '2' '.' account FS key "0410N" line 1 FS line 2 FS FS
    char request[4 + PIN_ACCOUNT_MAX + 1 + 2 * PIN_KEY_BYTES + 5 + 2 * (DISPLAY_LINE_LENGTH + 1) +
                 1];
    // n counts the bytes written. With a 19-character account it ends at 80, exactly the size of
    // request, so a new field needs a larger array.
    int16_t n = 0;
    std::memcpy(&request[n], "Z62.", 4);
    n += 4;
    std::memcpy(&request[n], account, accountLength);
    n = static_cast<int16_t>(n + accountLength);
    request[n++] = static_cast<char>(LINK_FS);
    BytesToHex(&request[n], workingKey, PIN_KEY_BYTES);
    n += 2 * PIN_KEY_BYTES;
    std::memcpy(&request[n], "0410N", 5);  // PIN of 4 to 10 digits
    n += 5;
    // Returns where the second line starts, or null when no text is left.
    const char* second = DisplayCopyLine(message != nullptr ? message : "", &request[n]);
    n += DISPLAY_LINE_LENGTH;
    request[n++] = static_cast<char>(LINK_FS);
    DisplayCopyLine(second != nullptr ? second : "", &request[n]);
    n += DISPLAY_LINE_LENGTH;
    request[n++] = static_cast<char>(LINK_FS);
    request[n++] = static_cast<char>(LINK_FS);
    r = LinkSendMessage(LINK_STX, request, n, true, false);
    if (r != 0) return r;

    // t = 0 (or negative): no limit.
    const int32_t slices = t >= kLongTimeout ? kSlicesMax : (t > 0 ? t * kSlicesPerSecond : -1);
    // A t of 30 gives 120 slices.
    r = KeyWaitAnswer(slices, abortFn);
    // No cancel message here: either the PIN pad ended the entry itself or KeyWaitAnswer has
    // already sent it.
    if (r == LNK_CANCEL) return r;
    if (r != 0) {
        DisplaySendCancel();
        return r == LNK_TIMEOUT ? LNK_TIMEOUT : LNK_NO_ANSWER;
    }
    const int16_t length = LinkReceivedLength();
    const uint8_t* answer = LinkAnswer();
    // The length is tested first, so that the reads below stay inside the received frame.
    bool good = length >= kAnswerMin && answer[1] == '7' && answer[2] == '1';
    for (int i = 0; good && i < 2 * PIN_KEY_BYTES; ++i) {
        good = IsHexDigit(answer[kAnswerBlockAt + i]);
    }
    if (!good) {
        DisplaySendCancel();
        return LNK_UNEXPECTED;
    }
    *pinLength = static_cast<int16_t>(LengthDigit(answer[kAnswerLengthAt]) * 10 +
                                      LengthDigit(answer[kAnswerLengthAt + 1]));
    HexToBytes(pinBlock, reinterpret_cast<const char*>(&answer[kAnswerBlockAt]), PIN_KEY_BYTES);
    return 0;
}

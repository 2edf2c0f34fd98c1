// Number, digit, hexadecimal, BCD and nibble conversions.
#include "util/convert.h"

namespace {

// Converts between numbers, digit text, hexadecimal text, packed BCD and nibbles, entirely in
// buffers the caller supplies. Apart from NibblesToText, the text writers add no terminating zero,
// so the caller must size and end the output. In the functions that accept a negative count it
// means "up to the zero byte", whereas a positive count reads on past one. UpperHexValue serves
// both hexadecimal readers: HexToWord rejects its -1, HexToBytes turns it into 0.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

const int kNotHex = -1;

// Value of an upper-case hexadecimal digit, or -1.
int UpperHexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return kNotHex;
}

const char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

uint32_t DecToNum(const char* text, int16_t n) {
    if (text == nullptr || n == 0) return 0;
    uint32_t value = 0;
    for (int i = 0; n < 0 ? text[i] != '\0' : i < n; ++i) {
        // The shift happens for non-digits too, so "1 2" gives 102, and '5' followed by a zero
        // byte gives 50 when n is 2.
        value *= 10u;
        if (IsDigit(text[i])) value += static_cast<uint32_t>(text[i] - '0');
    }
    return value;
}

bool DecToNumChecked(const char* text, int16_t n, uint32_t* value) {
    // Null text with n = 0 passes and yields 0 with true.
    if (text == nullptr && n != 0) return false;
    uint32_t result = 0;
    for (int i = 0; n < 0 ? text[i] != '\0' : i < n; ++i) {
        const char c = text[i];
        // The test is on the value, not the position: " 0 7" gives 7, but "7 " fails. Text of
        // spaces alone gives 0 and true.
        if (c == ' ' && result == 0) continue;
        if (!IsDigit(c)) return false;
        result = result * 10u + static_cast<uint32_t>(c - '0');
    }
    if (value != nullptr) *value = result;
    return true;
}

void NumToDigits(uint32_t value, uint16_t base, int16_t n, char* out) {
    if (out == nullptr || base < 2) return;
    // Filling from the right drops the high digits: 255 in base 16 gives "00FF" for n = 4, and in
    // base 10 "55" for n = 2.
    for (int i = n - 1; i >= 0; --i) {
        const uint32_t digit = value % base;
        value /= base;
        out[i] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + (digit - 10));
    }
}

bool HexToWord(const char* text, int16_t n, uint16_t* value) {
    if (n < 0 || (text == nullptr && n > 0)) return false;
    uint16_t result = 0;
    for (int i = 0; i < n; ++i) {
        const int nibble = UpperHexValue(text[i]);
        if (nibble < 0) return false;
        // The cast discards the oldest nibble, so "12345" ends as 0x2345.
        result = static_cast<uint16_t>((result << 4) | nibble);
    }
    if (value != nullptr) *value = result;
    return true;
}

void HexToBytes(uint8_t* out, const char* text, int16_t n) {
    if (out == nullptr || n <= 0) return;
    // Null text counts as already ended, so the output is filled with zeros instead of keeping its
    // old content.
    bool ended = text == nullptr;
    for (int i = 0; i < 2 * n; ++i) {
        int nibble = 0;
        if (!ended) {
            char c = text[i];
            if (c == '\0') {
                // Stays set, so nothing behind the zero byte is read while the loop goes on
                // filling: "A" with n = 2 gives A0 00.
                ended = true;
            } else {
                if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
                nibble = UpperHexValue(c);
                if (nibble < 0) nibble = 0;
            }
        }
        // The even step assigns the whole byte and clears what the buffer held; the odd step can
        // then OR in the low nibble.
        if (i % 2 == 0) {
            out[i / 2] = static_cast<uint8_t>(nibble << 4);
        } else {
            out[i / 2] = static_cast<uint8_t>(out[i / 2] | nibble);
        }
    }
}

void BytesToHex(char* out, const uint8_t* data, int16_t n) {
    if (out == nullptr || data == nullptr) return;
    for (int i = 0; i < n; ++i) {
        out[2 * i] = kHexDigits[data[i] >> 4];
        out[2 * i + 1] = kHexDigits[data[i] & 0x0F];
    }
}

void NumToBcd(uint8_t* out, uint32_t value, int16_t n) {
    if (out == nullptr || n < 1 || n > 6) return;
    // Two digits per byte from the last byte back: 12345 in two bytes gives 23 45.
    for (int i = n - 1; i >= 0; --i) {
        const uint32_t low = value % 10u;
        value /= 10u;
        const uint32_t high = value % 10u;
        value /= 10u;
        out[i] = static_cast<uint8_t>((high << 4) | low);
    }
}

uint32_t BcdToNum(const uint8_t* data, int16_t n) {
    if (data == nullptr) return 0;
    uint32_t value = 0;
    // Bytes 12 34 give 12 x 100 + 34 = 1234; larger values wrap modulo 2^32.
    for (int i = 0; i < n; ++i) value = value * 100u + BcdByteToNum(data[i]);
    return value;
}

uint16_t BcdByteToNum(uint8_t b) {
    return static_cast<uint16_t>((b >> 4) * 10 + (b & 0x0F));
}

void DigitsToBcd(uint8_t* out, const char* text, int16_t bytes, int16_t digits, uint8_t pad) {
    if (out == nullptr || bytes <= 0) return;
    int remaining = text == nullptr ? 0 : digits;  // > 0: count; < 0: up to the zero byte
    int pos = 0;
    for (int i = 0; i < 2 * bytes; ++i) {
        uint8_t nibble = pad & 0x0F;
        // Tested before the read, and 0 is final, so pos never moves past the terminator and the
        // remaining nibbles are padding.
        if (remaining < 0 && text[pos] == '\0') remaining = 0;
        if (remaining != 0) {
            // Masking turns '7' (0x37) into 7 and '=' (0x3D) into D without any digit check.
            nibble = static_cast<uint8_t>(text[pos++] & 0x0F);
            if (remaining > 0) --remaining;
        }
        if (i % 2 == 0) {
            out[i / 2] = static_cast<uint8_t>(nibble << 4);
        } else {
            out[i / 2] = static_cast<uint8_t>(out[i / 2] | nibble);
        }
    }
}

bool NibblesToText(char* out, const uint8_t* data, int16_t count, uint16_t flags) {
    if (out == nullptr) return false;
    bool clean = true;
    int written = 0;
    if (data != nullptr) {
        const int start = (flags & NIB_START_LOW) ? 1 : 0;
        for (int i = 0; i < count; ++i) {
            // Counted in nibbles from the high half of the first byte: 12 34 with NIB_START_LOW
            // and a count of 3 gives "234".
            const int index = start + i;
            const uint8_t byte = data[index / 2];
            const uint8_t nibble = (index % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
            // A skipped F still uses up one of the count, so the text gets shorter. Skipping comes
            // before the space test, so it leaves the result true.
            if (nibble == 0x0F && (flags & NIB_SKIP_F)) continue;
            char c = static_cast<char>('0' + nibble);
            if (c > '9' && (flags & NIB_SPACE_FOR_HIGH)) {
                c = ' ';
                clean = false;
            }
            out[written++] = c;
        }
    }
    // Null data arrives here with nothing written, which leaves an empty text.
    if (!(flags & NIB_NO_NUL)) out[written] = '\0';
    return clean;
}

bool IsPrintable(const uint8_t* data, int16_t n) {
    // Null passes only as an empty range, matching the true that n = 0 gives for real data.
    if (data == nullptr) return n == 0;
    for (int i = 0; n < 0 ? data[i] != 0 : i < n; ++i) {
        if (data[i] < 0x20 || data[i] > 0x7F) return false;
    }
    return true;
}

bool AnyCommonBit(const uint8_t* a, const uint8_t* b, int16_t n) {
    if (a == nullptr || b == nullptr) return false;
    for (int i = 0; i < n; ++i) {
        if ((a[i] & b[i]) != 0) return true;
    }
    return false;
}

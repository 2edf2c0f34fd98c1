#include "purse/purse_log_record.h"

#include <cstring>

#include "util/convert.h"

namespace {

// A number of `n` bytes, most significant first.
uint32_t Number(const uint8_t* bytes, int16_t n) {
    uint32_t value = 0;
    for (int16_t i = 0; i < n; ++i) value = value << 8 | bytes[i];
    return value;
}

// The nibble at index i of the record (two per byte, high nibble first).
uint8_t Nibble(const uint8_t* record, int16_t i) {
    uint8_t b = record[i / 2];
    return static_cast<uint8_t>(i % 2 == 0 ? b >> 4 : b & 0x0F);
}

uint32_t Nibbles(const uint8_t* record, int16_t first, int16_t count) {
    uint32_t value = 0;
    for (int16_t i = 0; i < count; ++i) value = value << 4 | Nibble(record, first + i);
    return value;
}

// "% 8lu": right-aligned in 8 characters, padded with spaces. Digits above the eighth are
// dropped so that the record keeps its layout.
char* PutSpaced(char* out, uint32_t value) {
    enum : int16_t { WIDTH = 8 };
    NumToDigits(value, 10, WIDTH, out);
    for (int16_t i = 0; i < WIDTH - 1 && out[i] == '0'; ++i) out[i] = ' ';
    return out + WIDTH;
}

char* PutDigits(char* out, uint32_t value, int16_t n) {
    NumToDigits(value, 10, n, out);
    return out + n;
}

// Counter and kind: "%05u%02u" of the 16-bit number in bytes 1-2 and of byte 3.
char* PutCounterAndKind(char* out, const uint8_t* record) {
    out = PutDigits(out, Number(record, 2), 5);
    return PutDigits(out, record[2], 2);
}

// The transaction number (4 nibbles, 5 digits) and the packed date and time (7 nibbles,
// written as year, month, day, hour and minute) from nibble index `first`.
char* PutTransactionAndDate(char* out, const uint8_t* record, int16_t first) {
    out = PutDigits(out, Nibbles(record, first, 4), 5);
    uint32_t packed = Nibbles(record, first + 4, 7);
    const uint32_t fields[] = {packed >> 12 & 0x7F, packed >> 19 & 0x0F, packed >> 23 & 0x1F,
                               packed >> 7 & 0x1F, packed & 0x7F};
    for (uint32_t field : fields) out = PutDigits(out, field, 2);
    return out;
}

}  // namespace

bool PurseLogKindShifted(uint8_t kind) {
    return kind == 2 || kind == 4 || kind == 5 || kind == 6;
}

void PurseLogOutput(const uint8_t* entry, bool currencyMode, char* out) {
    bool shifted = PurseLogKindShifted(entry[2]);
    int16_t s = shifted ? 7 : 3;  // index of R(s)
    char* p = PutCounterAndKind(out, entry);
    p = PutSpaced(p, Number(entry + s, 3));
    p = PutSpaced(p, Number(entry + s + 3, 3));
    if (currencyMode) {
        std::memset(p, ' ', 3);
        p += 3;
    }
    p = PutDigits(p, Number(entry + s + 6, 4), 9);
    p = PutDigits(p, entry[s + 10], 2);
    NumToDigits(entry[s + 11] >> 4, 16, 1, p++);
    p = PutTransactionAndDate(p, entry, 2 * (s + 11) + 1);
    if (shifted) {
        std::memset(p, ' ', 4);
    } else {
        std::memcpy(p, entry + 20, 4);
    }
}

void ChipPurseLogOutput(const uint8_t* record, char* out) {
    char* p = PutCounterAndKind(out, record);
    p = PutSpaced(p, Number(record + 3, 4));
    p = PutSpaced(p, Number(record + 7, 4));
    for (int16_t i = 0; i < 15; ++i) *p++ = static_cast<char>('0' + Nibble(record, 22 + i));
    PutTransactionAndDate(p, record, 37);
}

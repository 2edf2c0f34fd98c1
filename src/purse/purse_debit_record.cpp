/*
 * Builds the byte records of a debit: the data sent to the card, the log entries of both purse
 * kinds and the output records for the host. The functions keep no state; they take the caller's
 * facts and write into the caller's buffer, which must be large enough because no size is passed.
 * The Put helpers return the position after what they wrote, so the order of calls is the record
 * layout.
 */
#include "purse/purse_debit_record.h"

#include <cstring>

#include "tornikel.h"
#include "util/convert.h"
#include "util/date.h"

namespace {

// Positions of the fields of "YYYYMMDDhhmmss".
enum : int16_t {
    DT_YEAR2 = 2,
    DT_MONTH = 4,
    DT_DAY = 6,
    DT_HOUR = 8,
    DT_MINUTE = 10,
    DT_SECOND = 12,
};

// Operator record: the currency code (3 digits) from position 3.
enum : int16_t { OPERATOR_CURRENCY = 3, CURRENCY_DIGITS = 3 };

// Field lengths of the chip purse output record that the data objects fill.
enum : int16_t { CHIP_NUMBER_MAX = 10, CHIP_DATE_MAX = 3 };

enum : uint8_t { NIBBLE_B = 0x0B };

// Fills from the last byte backwards, so a value too large for n bytes loses its high part. 1000
// in 3 bytes gives 00 03 E8.
void PutBigEndian(uint8_t* out, uint64_t value, int16_t n) {
    for (int16_t i = n - 1; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

// Day, month and year (two digits) of the date, one BCD byte each, then hour, minute and
// second: the date and time fields of both output records.
uint8_t* PutDateTime(uint8_t* out, const char* dateTime) {
    const int16_t order[] = {DT_DAY, DT_MONTH, DT_YEAR2, DT_HOUR, DT_MINUTE, DT_SECOND};
    // One call per field reorders the digits: 20240315 becomes 15 03 24.
    for (int16_t position : order) DigitsToBcd(out++, dateTime + position, 1, 2, 0);
    return out;
}

// Transaction number, record kind character, 'H', date and time: the head of both records.
uint8_t* PutHead(uint8_t* out, uint16_t transNo, char kind, const char* dateTime) {
    NumToBcd(out, transNo, 3);
    out[3] = static_cast<uint8_t>(kind);
    out[4] = 'H';
    return PutDateTime(out + 5, dateTime);
}

// The operator's currency code (3 digits) and a nibble B.
uint8_t* PutCurrency(uint8_t* out, const char* operatorRecord) {
    // Three digits leave half a byte over, which the B fills: 986 gives 98 6B.
    DigitsToBcd(out, operatorRecord + OPERATOR_CURRENCY, 2, CURRENCY_DIGITS, NIBBLE_B);
    return out + 2;
}

uint8_t* PutHex(uint8_t* out, const uint8_t* data, int16_t n) {
    BytesToHex(reinterpret_cast<char*>(out), data, n);
    return out + 2 * n;
}

// An absent object takes no space and a long one is cut, so the fields after it have no fixed
// position.
uint8_t* PutObject(uint8_t* out, const uint8_t* value, int16_t length, int16_t maximum) {
    if (value == nullptr || length <= 0) return out;
    if (length > maximum) length = maximum;
    std::memcpy(out, value, static_cast<size_t>(length));
    return out + length;
}

}  // namespace

bool PurseDateTimeValid(const char* text) {
    if (text == nullptr) return false;
    for (int16_t i = 0; i < PURSE_DATE_TIME_LEN; ++i) {
        // A short text stops here at its terminator, before anything beyond it is read.
        if (text[i] < '0' || text[i] > '9') return false;
    }
    if (text[PURSE_DATE_TIME_LEN] != '\0') return false;
    // Digits alone are not enough: 0xFFFFFFFF is the conversion's answer for a date or time it
    // rejects.
    return DateToSeconds(text, "YYYYMMDDhhmmss", false) != 0xFFFFFFFFu;
}

// Amount and counter keep their low 24 bits. Amount 1000 and counter 5 give 00 03 E8, check byte
// EE, then 00 00 05.
void PurseDebitData(uint32_t amount, uint32_t counter, uint8_t* out) {
    std::memset(out, 0, PURSE_DEBIT_DATA_LEN);
    PutBigEndian(out, amount & 0xFFFFFF, 3);
    PutBigEndian(out + 4, counter & 0xFFFFFF, 3);
    uint8_t check = 0;
    for (int16_t i = 0; i < PURSE_DEBIT_DATA_LEN; ++i) {
        // Byte 3 is the check byte's own place; with it stored, the XOR over the whole block is
        // zero.
        if (i != 3) check ^= out[i];
    }
    out[3] = check;
}

void PurseCardLogEntry(const PurseLogEntryFacts* f, uint8_t* out) {
    // Only the low 16 bits fit: counter 65537 is logged as 00 01.
    PutBigEndian(out, f->dwCounter & 0xFFFF, 2);
    out[2] = f->bKind;
    PutBigEndian(out + 3, f->dwAmount & 0xFFFFFF, 3);
    // dwBalance must be the balance before the movement, which is why PurseCardDebit writes the
    // log before it lowers the session balance.
    uint32_t after =
        f->bKind == PURSE_LOG_KIND_DEBIT ? f->dwBalance - f->dwAmount : f->dwBalance + f->dwAmount;
    PutBigEndian(out + 6, after & 0xFFFFFF, 3);
    // Nine digits are at most 999999999, which fits 4 bytes.
    PutBigEndian(out + 9, DecToNum(f->debitDigits + 3, 9), 4);
    out[13] = static_cast<uint8_t>(DecToNum(f->logNumber + 3, 2));
    // Packs 48 bits: 4 of product record, 16 of transaction number, 28 of date and time. Product 1
    // and number 0x1234 start the field with 11 23 and a high nibble 4.
    uint64_t nibbles = static_cast<uint64_t>(f->bProductRecord & 0x0F) << 44 |
                       static_cast<uint64_t>(f->wTransNo) << 28 |
                       (PackDateTime(f->pszDateTime) & 0x0FFFFFFF);
    PutBigEndian(out + 14, nibbles, 6);
    if (f->logText != nullptr) {
        std::memcpy(out + 20, f->logText + 6, 4);
    } else {
        std::memset(out + 20, ' ', 4);
    }
}

void ChipPurseLogRecord(uint32_t amount, uint16_t sequence, uint32_t balance,
                        const char* debitDigits, uint16_t transNo, const char* dateTime,
                        uint8_t* out) {
    // Bytes 6 to 11 are not written below and stay zero.
    std::memset(out, 0, CHIP_PURSE_LOG_RECORD_LEN);
    PutBigEndian(out, amount, 4);
    PutBigEndian(out + 4, sequence, 2);
    out[12] = 0x08;
    PutBigEndian(out + 13, sequence, 2);
    out[15] = PURSE_LOG_KIND_DEBIT;
    PutBigEndian(out + 16, amount, 4);
    // The balance passed in is the one before the debit and must not be below the amount, or the
    // difference wraps.
    PutBigEndian(out + 20, balance - amount, 4);
    DigitsToBcd(out + 24, debitDigits + 3, 8, 15, 0);
    // Only 12 bits are left for the transaction number here, so 4097 is stored as 1.
    uint64_t nibbles =
        static_cast<uint64_t>(transNo & 0x0FFF) << 28 | (PackDateTime(dateTime) & 0x0FFFFFFF);
    PutBigEndian(out + 32, nibbles, 5);
}

void PurseCardDebitOutput(const PurseCardDebitFacts* f, uint8_t* out) {
    uint8_t* p = PutHead(out, f->wTransNo, '1', f->pszDateTime);
    NumToBcd(p, f->dwAmount, 4);
    p += 4;
    // The two currency bytes shift every later field, so the reader must know the mode. The whole
    // record, with its closing carriage return, takes 98 bytes without them and 100 with them.
    if (f->currencyMode) p = PutCurrency(p, f->operatorRecord);
    *p++ = f->bProductRecord;
    // These are '0' characters, unlike the binary zeros written after the counter.
    std::memset(p, '0', 6);
    p += 6;
    DigitsToBcd(p, f->pan, 10, -1, NIBBLE_B);
    p += 10;
    DigitsToBcd(p, f->expiry, 2, 4, 0);
    p += 2;
    DigitsToBcd(p, f->serviceCode, 2, 3, NIBBLE_B);
    p += 2;
    const int16_t cardDate[] = {4, 2, 0};  // day, month, year of "YYMMDD"
    for (int16_t position : cardDate) DigitsToBcd(p++, f->cardDate + position, 1, 2, 0);
    NumToBcd(p, f->wProductCode, 2);
    p += 2;
    NumToBcd(p, f->dwCounter, 4);
    p += 4;
    std::memset(p, 0, 4);
    p += 4;
    std::memset(p, '0', 4);
    p += 4;
    const uint8_t file[2] = {static_cast<uint8_t>(f->wPurseFile >> 8),
                             static_cast<uint8_t>(f->wPurseFile)};
    // Identifiers, proof and status go out as hex text, two characters per byte: file 0x5260 takes
    // four.
    p = PutHex(p, file, 2);
    NumToBcd(p, f->dwNewBalance, 4);
    p += 4;
    p = PutHex(p, f->proof, PURSE_PROOF_LEN);
    const uint8_t status[2] = {static_cast<uint8_t>(f->wAtrStatus >> 8),
                               static_cast<uint8_t>(f->wAtrStatus)};
    p = PutHex(p, status, 2);
    *p = '\r';
}

int16_t ChipPurseDebitOutput(const ChipPurseDebitFacts* f, uint8_t* out) {
    uint8_t* p = PutHead(out, f->wTransNo, '4', f->pszDateTime);
    NumToBcd(p, f->dwAmount, 5);
    p += 5;
    p = PutCurrency(p, f->operatorRecord);
    // These three objects may be missing or short, which is why this function returns a length.
    p = PutObject(p, f->number, f->numberLength, CHIP_NUMBER_MAX);
    p = PutObject(p, f->expiry, f->expiryLength, CHIP_DATE_MAX);
    p = PutObject(p, f->effective, f->effectiveLength, CHIP_DATE_MAX);
    NumToBcd(p, f->wProductCode, 2);
    p += 2;
    NumToBcd(p, f->wSequence, 3);
    p += 3;
    NumToBcd(p, f->dwNewBalance, 5);
    p += 5;
    // The remaining six bytes are zero, so sequence 0x0012 prints as 0012 followed by twelve
    // zeros.
    uint8_t sequence[8] = {static_cast<uint8_t>(f->wSequence >> 8),
                           static_cast<uint8_t>(f->wSequence)};
    p = PutHex(p, sequence, 8);
    p = PutHex(p, f->answer, CHIP_PURSE_ANSWER_LEN);
    *p++ = '\r';
    // The length includes the carriage return.
    return static_cast<int16_t>(p - out);
}

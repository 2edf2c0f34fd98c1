// The byte layouts of a purse debit: the debit data of the protected UPDATE BINARY, the card
// log entry of a purse card proper, the log record appended to a chip purse, and the debit
// output record handed to the host in both purse kinds. Pure functions: no card, no state.
#pragma once

#include <cstdint>

enum : int16_t {
    PURSE_DEBIT_DATA_LEN = 12,       // amount (3), check byte, counter (3), five bytes 00
    PURSE_CARD_LOG_ENTRY_LEN = 24,   // an entry of the purse card's log file
    CHIP_PURSE_LOG_RECORD_LEN = 37,  // the record appended to a chip purse
    PURSE_PROOF_LEN = 16,            // the purse card's proof of the debit
    CHIP_PURSE_ANSWER_LEN = 8,       // the chip purse's answer to the appended record
    PURSE_DATE_TIME_LEN = 14,        // "YYYYMMDDhhmmss"
};

// Entry kinds of the card logs.
enum : uint8_t { PURSE_LOG_KIND_DEBIT = 3 };

// True for a transaction date and time of exactly 14 digits "YYYYMMDDhhmmss" (then the
// terminating zero) with month 1-12, day 1-31, hour 0-23, minute and second 0-59. At most 15
// characters are read.
bool PurseDateTimeValid(const char* text);

// The 12 bytes of debit data: amount (3 bytes), a check byte (the exclusive OR of the other
// eleven), the counter (3 bytes), then five bytes 00.
void PurseDebitData(uint32_t amount, uint32_t counter, uint8_t* out);

// What the card log entry of a purse card proper carries.
struct PurseLogEntryFacts {
    uint32_t dwCounter;       // low 16 bits go to bytes 1-2
    uint8_t bKind;            // PURSE_LOG_KIND_DEBIT for a debit
    uint32_t dwAmount;        // 3 bytes
    uint32_t dwBalance;       // the balance before the operation
    const char* debitDigits;  // the '?' record (at least 12 characters)
    const char* logNumber;    // the 'T' record (at least 5 characters)
    const char* logText;      // the 'Q' record (at least 10 characters), null when not read
    uint8_t bProductRecord;   // the product record number character
    uint16_t wTransNo;        // the host's transaction number
    const char* pszDateTime;  // "YYYYMMDDhhmmss"
};

// Builds the 24-byte card log entry: low 16 bits of the counter, the kind, the amount, the
// balance after the operation (less the amount for a debit, plus it for other kinds), the
// number of the 9 characters of the '?' record from its fourth, the number of the 2 characters
// of the 'T' record from its fourth, 12 nibbles (the product character's low four bits, the
// transaction number, the packed date and time), and characters 7 to 10 of the 'Q' record or
// four spaces.
void PurseCardLogEntry(const PurseLogEntryFacts* facts, uint8_t* out);

// Builds the 37-byte record appended to a chip purse: amount (4), sequence (2), 00 x6, 08,
// sequence (2), 03, amount (4), balance less the amount (4), 15 digits of the '?' record from
// its fourth character packed with a final 0 nibble (8), then the low 12 bits of the
// transaction number and the packed date and time (10 nibbles). `sequence` is N + 1.
void ChipPurseLogRecord(uint32_t amount, uint16_t sequence, uint32_t balance,
                        const char* debitDigits, uint16_t transNo, const char* dateTime,
                        uint8_t* out);

// What the debit output record of a purse card proper carries.
struct PurseCardDebitFacts {
    uint16_t wTransNo;
    const char* pszDateTime;  // "YYYYMMDDhhmmss"
    uint32_t dwAmount;
    bool currencyMode;           // 100 bytes with the currency code, else 98
    const char* operatorRecord;  // 'O' record: currency code at positions 3-5
    uint8_t bProductRecord;      // the product record number character
    const char* pan;             // PAN digits (up to 20 used)
    const char* expiry;          // "YYMM"
    const char* serviceCode;     // 3 digits
    const char* cardDate;        // "YYMMDD"
    uint16_t wProductCode;
    uint32_t dwCounter;
    uint16_t wPurseFile;  // identifier of the purse file debited
    uint32_t dwNewBalance;
    const uint8_t* proof;  // PURSE_PROOF_LEN bytes (zeros when it was not read)
    uint16_t wAtrStatus;
};

// Writes the debit output record of a purse card proper: PP_DEBIT_OUTPUT_SIZE bytes, or
// PP_DEBIT_OUTPUT_SIZE_CURRENCY in currency mode, ending with a carriage return.
void PurseCardDebitOutput(const PurseCardDebitFacts* facts, uint8_t* out);

// What the debit output record of a chip purse application carries. The three data objects
// are copied with their stored lengths, each at most its field's length (10, 3, 3 bytes); a
// missing one (length 0) contributes nothing and the later fields move up.
struct ChipPurseDebitFacts {
    uint16_t wTransNo;
    const char* pszDateTime;
    uint32_t dwAmount;
    const char* operatorRecord;
    const uint8_t* number;  // DF5D
    int16_t numberLength;
    const uint8_t* expiry;  // 5F24
    int16_t expiryLength;
    const uint8_t* effective;  // 5F25
    int16_t effectiveLength;
    uint16_t wProductCode;
    uint16_t wSequence;  // N + 1
    uint32_t dwNewBalance;
    const uint8_t* answer;  // CHIP_PURSE_ANSWER_LEN bytes (zeros when none came)
};

// Writes the debit output record of a chip purse application: at most PP_DEBIT_OUTPUT_CHIP_LEN
// bytes ending with a carriage return. Returns the number of bytes written; the caller's
// buffer keeps its spaces after them.
int16_t ChipPurseDebitOutput(const ChipPurseDebitFacts* facts, uint8_t* out);

// The purse session: the purse of the card in the customer slot, opened by the purse card
// recognition (purse card proper, kind 1) or by the chip purse application (kind 2) during the
// last PP_iGetCard, on which the purse exports work; the card data kept for it; the operator
// record read with it; and the balance display.
//
// One process-wide record. Card acquisition forgets it for every new chip card; the purse
// debit and the invalidation close it (wPurseKind 0).
#pragma once

#include <cstdint>

#include "config/purse_params.h"
#include "tornikel.h"

// Option flags of the purse application record that keep the balance off the display after
// PP_iGetCard.
enum : uint8_t { PURSE_OPT_NO_BALANCE_A = 0x08, PURSE_OPT_NO_BALANCE_B = 0x20 };

enum : uint16_t {
    PURSE_KIND_NONE = 0,  // no purse card
    PURSE_KIND_CARD = 1,  // purse card proper
    PURSE_KIND_CHIP = 2,  // chip purse application of an EMV-style card
};

enum : int16_t {
    PURSE_LOG_POS_UNKNOWN = -1,
    PURSE_PAN_TEXT_SIZE = 21,   // a chip purse card number has up to 20 characters
    PURSE_PAN_DIGITS_MAX = 19,  // a purse card proper's PAN, and what a host PAN buffer takes
    PURSE_NAME_SIZE = 31,       // 30 characters
    PURSE_NAME_MAX = 30,
    PURSE_CARD_DATE_SIZE = 7,  // "YYMMDD"
    PURSE_EXPIRY_SIZE = 5,     // "YYMM"
    PURSE_SERVICE_CODE_SIZE = 4,
    PURSE_BALANCE_FIELD = 17,  // the balance field: 16 characters (one display line) and NUL
};

struct PurseSession {
    uint16_t wPurseKind;   // PURSE_KIND_*
    int16_t iLogPos;       // next log record to examine; -1 unknown
    uint32_t dwBalance;    // smallest currency units
    uint32_t dwCounter;    // the purse card's transaction counter plus one (purse card proper)
    uint16_t wPinCapable;  // bit 0x02 of byte 20 of the root selection data; 0 when not read
    uint8_t bPinFormat;    // PIN block format of the purse card's VERIFY
    char szCardDate[PURSE_CARD_DATE_SIZE];  // "YYMMDD" from the identification file
    uint16_t wAtrStatus;  // status word of bytes 5 and 6 of the card's answer bytes

    // Card data kept for the session. szPan is zero-filled beyond its text.
    char szPan[PURSE_PAN_TEXT_SIZE];   // PAN (19 digits at most) or chip card number (20)
    char szName[PURSE_NAME_SIZE];      // cardholder name
    char szExpiry[PURSE_EXPIRY_SIZE];  // "YYMM"
    char szServiceCode[PURSE_SERVICE_CODE_SIZE];
    uint8_t bProductRecord;  // product record number of the product acceptance check
    uint16_t wProductCode;   // its product code

    // The operator record read with the purse (currency and amount format).
    char szOperator[PURSE_OPERATOR_MAX + 1];
};

extern PurseSession g_purseSession;

// Forgets the purse card session: no purse card is current; every field is cleared (iLogPos
// -1), the operator record included.
void PurseSessionForget();

// wAtrStatus, kept by the purse recognition.
void PurseSessionSetAtrStatus(uint16_t status);
uint16_t PurseSessionAtrStatus();

// Keeps a PAN or card number text: at most PURSE_PAN_TEXT_SIZE - 1 characters, the rest of
// the field zero-filled.
void PurseSessionSetPan(const char* text);

// Copies the session's PAN into a host PAN buffer of PP_PAN_SIZE bytes: at most 19 characters
// and the terminating zero (a 20-digit chip card number loses its last digit there).
void PurseSessionCopyPan(char* out);

// The option flags of the purse application record in use.
uint8_t PurseAppOptionFlags();

// Shows "SALDO DISPONIVEL\r" and the balance formatted with the operator record (symbol wanted)
// in a field of 17 characters: at most 16 shown, one display line. Returns 0 or the display's code.
int16_t PurseShowBalance();

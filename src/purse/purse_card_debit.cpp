// The debit of a purse card proper.
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "config/purse_params.h"
#include "purse/purse_card.h"
#include "purse/purse_debit_outcome.h"
#include "purse/purse_debit_record.h"
#include "purse/purse_debit_steps.h"
#include "purse/purse_invalidate.h"
#include "purse/purse_keys.h"
#include "purse/purse_options.h"
#include "purse/purse_pin.h"
#include "purse/purse_session.h"
#include "sam/sam_startup.h"
#include "slot/pad.h"
#include "slot/slot_card.h"
#include "util/convert.h"
#include "util/date.h"

namespace {

enum : uint16_t {
    PURSE_FILE_TKR2 = 0x5260,  // the purse file of TKR 2
    KEY_FILE_OFFSET = 0x0020,  // the purse's key file: application identifier OR 0020
    LOG_FILE_OFFSET = 0x0040,  // the purse's log file: application identifier OR 0040
};

enum : uint8_t {
    KEY_FILE_TKR = 0x62,  // key file byte of TKR 1 and 2
    MODE_NO_PIN = 0x01,
    MODE_TKR = 0x02,  // mode of TKR 1 and 2, and of the log entry
    MODE_PIN = 0x04,
    KEY_MASK_TKR2 = 0x1B,
    PURSE_FILE_TAG = 0xC4,    // first byte of a purse file's selection data
    LOG_VALUE_TAG = 0xCA,     // first byte of the log entry's MAC value
    STATUS_FORM_MASK = 0x78,  // purse status: these bits must be 10
    STATUS_FORM = 0x10,
    STATUS_PIN = 0x80,  // purse status: PIN required
    STATUS_KEY = 0x07,  // purse status: key number
    PIN_MODE_MASK = 0x03,
    PIN_MODE_THRESHOLD = 0x01,  // PIN from the threshold on
};

// Selection data bytes (counted from 0) and the shortest selection data that holds them.
enum : int16_t {
    KEY_MASK_AT = 8,
    KEY_FILE_SELECTION_MIN = 9,
    PURSE_ID_AT = 1,
    PURSE_STATUS_AT = 11,
    PURSE_EXPIRY_AT = 20,
    PURSE_BALANCE_AT = 22,
    PURSE_FILE_SELECTION_MIN = 25,
    PROOF_READ_LEN = 24,  // the purse file's content read after the debit; the proof from byte 8
    PROOF_AT = 8,
};

// Selects a file of the purse with its selection data, which must hold `minimum` bytes: not
// found or too short is purse card data of the wrong form (-111).
int16_t SelectPurseFile(uint16_t fileId, int16_t minimum, uint8_t* selection) {
    int16_t length = 0;
    int16_t r = PurseCardSelect(PURSE_SELECT_CHILD, fileId, &length, selection);
    if (r == PP_ERR_PURSE_NOT_FOUND) return PP_ERR_PURSE_CARD_DATA;
    if (r != PP_OK) return r;
    return length < minimum ? PP_ERR_PURSE_CARD_DATA : PP_OK;
}

// The purse file's expiry as "YYMMDD" from its 16-bit date (year bits 15-9, month 8-5, day
// 4-0), read as the purse recognition reads the purse's own expiry. `out` holds 12 bytes.
void ExpiryText(const uint8_t* date, char* out) {
    unsigned value = static_cast<unsigned>(date[0] << 8 | date[1]);
    std::snprintf(out, 12, "%02u%02u%02u", value >> 9 & 0x7F, value >> 5 & 0x0F, value & 0x1F);
}

uint32_t Number3(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[2];
}

// The card log entry of the debit: parameter records, the log file, the module set up for it,
// and the protected UPDATE RECORD. Returns 0 or the first failure.
int16_t WriteLogEntry(const PurseDebitRequest* d) {
    char logNumber[PURSE_LOG_NUMBER_MAX + 1];
    char debitDigits[PURSE_DEBIT_DIGITS_MAX + 1];
    char logText[PURSE_LOG_TEXT_MAX + 1];
    int16_t r = PurseReadLogNumber(logNumber);
    if (r != PP_OK) return r;
    r = PurseReadDebitDigits(debitDigits);
    if (r != PP_OK) return r;
    bool textRead = PurseReadLogText(logText) == PP_OK;

    const uint16_t ai = g_purseApp.wAppId;
    r = PurseCardSelect(PURSE_SELECT_CHILD, ai | LOG_FILE_OFFSET, nullptr, nullptr);
    if (r != PP_OK) return r;
    r = PurseKeySetup(ai, static_cast<uint8_t>(ai >> 8), MODE_TKR, PURSE_KEY_NONE);
    if (r != PP_OK) return r;

    PurseLogEntryFacts facts = {};
    facts.dwCounter = g_purseSession.dwCounter;
    facts.bKind = PURSE_LOG_KIND_DEBIT;
    facts.dwAmount = d->dwAmount;
    facts.dwBalance = g_purseSession.dwBalance;
    facts.debitDigits = debitDigits;
    facts.logNumber = logNumber;
    facts.logText = textRead ? logText : nullptr;
    facts.bProductRecord = g_purseSession.bProductRecord;
    facts.wTransNo = d->wTransNo;
    facts.pszDateTime = d->pszDateTime;
    uint8_t entry[PURSE_CARD_LOG_ENTRY_LEN];
    PurseCardLogEntry(&facts, entry);
    uint32_t value = static_cast<uint32_t>(LOG_VALUE_TAG) << 16 | (ai & 0xFF00) |
                     ((ai & 0x00FF) | LOG_FILE_OFFSET);
    return PurseCardUpdateRecord(PP_SLOT_SAM, SamModuleKind(), value, 0x00, 0x02,
                                 PURSE_CARD_LOG_ENTRY_LEN, entry);
}

// The card's proof of the debit: SEND DATE with the transaction's date and time (YYMMDDhhmmss
// as 6 BCD bytes, then 00 00), then the purse file's content. Returns 0 with the 16 bytes, or
// the failure (the proof stays zero).
int16_t ReadProof(const char* dateTime, uint8_t* proof) {
    uint8_t date[8] = {};
    DigitsToBcd(date, dateTime + 2, 6, 12, 0);
    int16_t r = PurseCardSendDate(date);
    if (r != PP_OK) return r;
    uint8_t content[PROOF_READ_LEN];
    r = PurseCardReadBinary(0, PROOF_READ_LEN, content);
    if (r == PP_OK) std::memcpy(proof, content + PROOF_AT, PURSE_PROOF_LEN);
    return r;
}

// A card status code: the card answered and refused (or its answer could not be judged, which
// PurseDebitAnswerLost treats as a lost answer).
bool CardRefused(int16_t r) {
    return r <= PP_ERR_PURSE_REJECTED && r >= PP_ERR_PURSE_ACCESS && r != PP_ERR_PURSE_LENGTH;
}

}  // namespace

int16_t PurseCardDebit(PurseDebitRequest* d, bool currencyMode) {
    PurseSession& s = g_purseSession;
    s.wPurseKind = PURSE_KIND_NONE;
    const uint16_t ai = g_purseApp.wAppId;
    const int16_t tkr = g_terminalSettings.wTkr;

    // Purse file F, key file byte B and mode M.
    uint8_t keyFile = static_cast<uint8_t>(ai >> 8);
    uint16_t purseFile = PURSE_FILE_TKR2;
    uint8_t mode = MODE_NO_PIN;
    bool pin = false;
    if (tkr != 2) {
        uint8_t pinMode = g_purseApp.bPinMode & PIN_MODE_MASK;
        pin = g_terminalSettings.bDebPin && s.wPinCapable != 0 && pinMode != 0 &&
              (pinMode != PIN_MODE_THRESHOLD || d->dwAmount >= g_purseApp.dwPinThreshold);
        purseFile = ai | (pin ? g_purseApp.bFilePin : g_purseApp.bFileNoPin);
        mode = pin ? MODE_PIN : MODE_NO_PIN;
    }
    if (tkr == 1 || tkr == 2) {
        keyFile = KEY_FILE_TKR;
        mode = MODE_TKR;
    }

    uint8_t selection[PURSE_RESPONSE_MAX];
    uint8_t keyMask = KEY_MASK_TKR2;
    if (tkr != 2) {
        int16_t r = SelectPurseFile(ai | KEY_FILE_OFFSET, KEY_FILE_SELECTION_MIN, selection);
        if (r != PP_OK) return r;
        keyMask = selection[KEY_MASK_AT];
    }
    int16_t r = SelectPurseFile(purseFile, PURSE_FILE_SELECTION_MIN, selection);
    if (r != PP_OK) return r;
    if (selection[0] != PURSE_FILE_TAG) return PP_ERR_PURSE_CARD_DATA;
    uint32_t value = static_cast<uint32_t>(PURSE_FILE_TAG) << 16 |
                     static_cast<uint32_t>(selection[PURSE_ID_AT]) << 8 |
                     selection[PURSE_ID_AT + 1];

    if (g_terminalSettings.bVerifyExp) {
        char expiry[12];
        ExpiryText(selection + PURSE_EXPIRY_AT, expiry);
        if (DateIsBefore(d->pszDateTime, "YYYYMMDD", expiry, "YYMMDD", g_purseApp.wGraceDays)) {
            return PP_ERR_PURSE_EXPIRED;
        }
    }
    if (Number3(selection + PURSE_BALANCE_AT) < d->dwAmount) return PP_ERR_PURSE_CARD_AMOUNT;

    uint8_t status = selection[PURSE_STATUS_AT];
    if ((status & STATUS_FORM_MASK) != STATUS_FORM) return PP_ERR_PURSE_CARD_DATA;
    if (status & STATUS_PIN) pin = true;
    uint8_t keyNumber = status & STATUS_KEY;
    if (!(keyMask >> keyNumber & 1)) keyNumber = PURSE_KEY_NONE;

    if (pin) {
        r = PurseCardVerifyPin(d->iTimeout, d->pfnAbort);
        if (r != PP_OK) {
            if (r == PP_ERR_PIN_BLOCKED && (g_purseApp.bOptions2 & PURSE_OPT2_INVALIDATE_BLOCKED)) {
                PurseInvalidate();
            }
            return r;
        }
    }
    Pad()->display("  PROCESSANDO");
    r = PurseKeySetup(ai, keyFile, mode, keyNumber);
    if (r != PP_OK) return r;

    // The debit itself. A refusal by the card leaves the purse as it was; a command that went
    // out without a usable answer may have been taken: the host is told so (wLogStatus).
    uint8_t data[PURSE_DEBIT_DATA_LEN];
    PurseDebitData(d->dwAmount, s.dwCounter, data);
    uint32_t sent = SlotCardCommandCount(PP_SLOT_CARD);
    r = PurseCardUpdateBinary(PP_SLOT_SAM, SamModuleKind(), value, 0, PURSE_DEBIT_DATA_LEN, data);
    if (r != PP_OK) {
        if (PurseDebitAnswerLost(sent, CardRefused(r))) d->wLogStatus = PP_LOG_DEBIT_UNKNOWN;
        return r;
    }

    // From here on the purse is debited: what fails only sets wLogStatus.
    uint8_t proof[PURSE_PROOF_LEN] = {};
    if (ReadProof(d->pszDateTime, proof) != PP_OK) {
        std::memset(proof, 0, sizeof proof);
        d->wLogStatus = PP_LOG_NO_PROOF;
    } else {
        r = WriteLogEntry(d);
        if (r == PP_ERR_READER_2 || r == PP_ERR_READER_ANSWER) {
            d->wLogStatus = PP_LOG_READER;
        } else if (r != PP_OK) {
            d->wLogStatus = PP_LOG_FAILED;
        }
    }

    s.dwBalance -= d->dwAmount;
    PurseCardDebitFacts facts = {};
    facts.wTransNo = d->wTransNo;
    facts.pszDateTime = d->pszDateTime;
    facts.dwAmount = d->dwAmount;
    facts.currencyMode = currencyMode;
    facts.operatorRecord = s.szOperator;
    facts.bProductRecord = s.bProductRecord;
    facts.pan = s.szPan;
    facts.expiry = s.szExpiry;
    facts.serviceCode = s.szServiceCode;
    facts.cardDate = s.szCardDate;
    facts.wProductCode = s.wProductCode;
    facts.dwCounter = s.dwCounter;
    facts.wPurseFile = purseFile;
    facts.dwNewBalance = s.dwBalance;
    facts.proof = proof;
    facts.wAtrStatus = s.wAtrStatus;
    PurseCardDebitOutput(&facts, d->pOutput);
    if (g_purseApp.bOptions & PURSE_OPT_RECEIPT) d->wReceipt = 1;
    return PP_OK;
}

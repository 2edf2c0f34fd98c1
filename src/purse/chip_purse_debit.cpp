// The debit of a chip purse application.
#include <cstring>

#include "config/config.h"
#include "config/purse_params.h"
#include "emv/offline_pin.h"
#include "emv/store.h"
#include "purse/purse_card.h"
#include "purse/purse_debit_outcome.h"
#include "purse/purse_debit_record.h"
#include "purse/purse_debit_steps.h"
#include "purse/purse_keys.h"
#include "purse/purse_session.h"
#include "sam/sam_startup.h"
#include "slot/slot_card.h"
#include "util/convert.h"
#include "util/date.h"
#include "util/tlv.h"

namespace {

enum : uint16_t {
    TAG_PURSE_DATA = 0xE5,
    TAG_BALANCE = 0xC4,
    TAG_EXPIRY = 0x5F24,
    TAG_EFFECTIVE = 0x5F25,
    TAG_SEQUENCE = 0x5F32,
    TAG_CARD_NUMBER = 0xDF5D,
    GET_DATA_PURSE_ISO = 0x0118,  // the purse data for an interindustry module
    GET_DATA_PURSE_CLASS01 = 0x0128,
    GET_DATA_COUNTER = 0x00CF,
};

enum : int16_t {
    PURSE_DATA_MAX = 64,
    COUNTER_LEN = 3,
    BALANCE_MAX = 4,
    EXPIRY_LEN = 3,
    SEQUENCE_LEN = 2,
};

enum : uint8_t {
    SFI_ISO = 3,  // the log record's file for an interindustry module
    SFI_CLASS01 = 5,
    PIN_MODE_MASK = 0x03,
    PIN_MODE_THRESHOLD = 0x01,
    PIN_MODE_ALWAYS = 0x03,
};

uint32_t Number(const uint8_t* b, int16_t n) {
    uint32_t value = 0;
    for (int16_t i = 0; i < n; ++i) value = value << 8 | b[i];
    return value;
}

// Finds a data object of the purse data E5. Returns true with its value.
bool FindInPurseData(uint16_t tag, int16_t length, const uint8_t* data, int16_t* valueLength,
                     const uint8_t** value) {
    return TlvFind(tag, 0, length, data, valueLength, value);
}

// A stored data object, or nothing (length 0).
const uint8_t* Stored(uint16_t tag, int16_t* length) {
    uint8_t* value = nullptr;
    if (!StoreFind(tag, length, &value)) *length = 0;
    return value;
}

// A card status failure (-180 and below) of a GET DATA is a malformed answer here.
int16_t CardDataFailure(int16_t r) {
    return r > PP_ERR_CARD_STATUS ? r : PP_ERR_CARD_CODING;
}

}  // namespace

int16_t ChipPurseDebit(PurseDebitRequest* d) {
    PurseSession& s = g_purseSession;
    s.wPurseKind = PURSE_KIND_NONE;

    char debitDigits[PURSE_DEBIT_DIGITS_MAX + 1];
    int16_t r = PurseReadDebitDigits(debitDigits);
    if (r != PP_OK) return r;

    // Balance and expiry held by the card.
    uint8_t answer[PURSE_DATA_MAX];
    int16_t length = 0;
    bool iso = SamModuleKind() == SAM_KIND_INTERINDUSTRY;
    r = PurseGetData(iso ? GET_DATA_PURSE_ISO : GET_DATA_PURSE_CLASS01, PURSE_DATA_MAX, &length,
                     answer);
    if (r != PP_OK) return r;
    int16_t e5Length = 0;
    const uint8_t* e5 = nullptr;
    int16_t balanceLength = 0;
    const uint8_t* balance = nullptr;
    if (!TlvFind(TAG_PURSE_DATA, 0, length, answer, &e5Length, &e5) ||
        !FindInPurseData(TAG_BALANCE, e5Length, e5, &balanceLength, &balance) ||
        balanceLength > BALANCE_MAX) {
        return PP_ERR_CARD_DATA;
    }
    // An empty C4 is a balance of 0; one longer than 4 bytes does not fit the purse's balance.
    if (Number(balance, balanceLength) < d->dwAmount) return PP_ERR_PURSE_CARD_AMOUNT;
    int16_t expiryLength = 0;
    const uint8_t* expiry = nullptr;
    char expiryText[2 * EXPIRY_LEN + 1];
    if (!FindInPurseData(TAG_EXPIRY, e5Length, e5, &expiryLength, &expiry) ||
        expiryLength != EXPIRY_LEN || !NibblesToText(expiryText, expiry, 2 * EXPIRY_LEN, 0)) {
        return PP_ERR_CARD_DATA;
    }
    for (char c : expiryText) {
        if (c != '\0' && (c < '0' || c > '9')) return PP_ERR_CARD_DATA;
    }
    if (g_terminalSettings.bVerifyExp &&
        DateIsBefore(d->pszDateTime, "YYYYMMDD", expiryText, "YYMMDD", g_purseApp.wGraceDays)) {
        return PP_ERR_PURSE_EXPIRED;
    }

    uint8_t pinMode = g_purseApp.bPinMode & PIN_MODE_MASK;
    if (g_terminalSettings.bDebPin &&
        ((pinMode == PIN_MODE_THRESHOLD && d->dwAmount >= g_purseApp.dwPinThreshold) ||
         pinMode == PIN_MODE_ALWAYS)) {
        r = OfflinePinVerify(PIN_SELECTOR_PURSE, d->iTimeout, d->pfnAbort);
        if (r != PP_OK) return r;
    }

    r = ChipPurseKeySetup(CHIP_PURSE_KEY_DEBIT);
    if (r != PP_OK) return r;
    uint8_t counter[COUNTER_LEN];
    r = PurseGetData(GET_DATA_COUNTER, COUNTER_LEN, &length, counter);
    if (r != PP_OK) return CardDataFailure(r);
    if (length != COUNTER_LEN) return PP_ERR_CARD_CODING;

    int16_t sequenceLength = 0;
    const uint8_t* sequence = Stored(TAG_SEQUENCE, &sequenceLength);
    if (sequenceLength != SEQUENCE_LEN) return PP_ERR_CARD_DATA;
    uint16_t next = static_cast<uint16_t>(Number(sequence, SEQUENCE_LEN) + 1);

    // The appended record is the debit. A refusal by the card leaves the purse as it was; a
    // record that went out without a usable answer may have been taken (wLogStatus).
    uint8_t record[CHIP_PURSE_LOG_RECORD_LEN];
    ChipPurseLogRecord(d->dwAmount, next, s.dwBalance, debitDigits, d->wTransNo, d->pszDateTime,
                       record);
    SamKind kind = SamModuleKind();
    uint8_t delivered = 0;
    uint8_t cardAnswer[CHIP_PURSE_ANSWER_LEN] = {};
    uint32_t sent = SlotCardCommandCount(PP_SLOT_CARD);
    r = PurseAppendRecord(kind, kind == SAM_KIND_INTERINDUSTRY ? SFI_ISO : SFI_CLASS01,
                          (Number(counter, COUNTER_LEN) + 1) & 0xFFFFFF, CHIP_PURSE_LOG_RECORD_LEN,
                          record, &delivered, cardAnswer);
    if (r != PP_OK) {
        bool refused =
            r == PP_ERR_PURSE_AMOUNT || r == PP_ERR_PURSE_CARD_AMOUNT || r == PP_ERR_CARD_CODING;
        if (PurseDebitAnswerLost(sent, refused)) d->wLogStatus = PP_LOG_DEBIT_UNKNOWN;
        return r;
    }
    if (!delivered) {
        std::memset(cardAnswer, 0, sizeof cardAnswer);
        d->wLogStatus = PP_LOG_NO_PROOF;
    }

    s.dwBalance -= d->dwAmount;
    ChipPurseDebitFacts facts = {};
    facts.wTransNo = d->wTransNo;
    facts.pszDateTime = d->pszDateTime;
    facts.dwAmount = d->dwAmount;
    facts.operatorRecord = s.szOperator;
    facts.number = Stored(TAG_CARD_NUMBER, &facts.numberLength);
    facts.expiry = Stored(TAG_EXPIRY, &facts.expiryLength);
    facts.effective = Stored(TAG_EFFECTIVE, &facts.effectiveLength);
    facts.wProductCode = s.wProductCode;
    facts.wSequence = next;
    facts.dwNewBalance = s.dwBalance;
    facts.answer = cardAnswer;
    ChipPurseDebitOutput(&facts, d->pOutput);
    return PP_OK;
}

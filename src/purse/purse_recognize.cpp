// Purse card recognition: the answer bytes tell a purse card proper; the card is identified and
// authenticated (purse_identify.cpp); the purse that the purse parameters allow and the card's
// own applications are offered in the application menu; the purse chosen opens the purse
// session, a card application hands its card data to the host.
#include "purse/purse_recognize.h"

#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "config/purse_params.h"
#include "emv/app_menu.h"
#include "emv/card_data_output.h"
#include "emv/store.h"
#include "link/port.h"
#include "purse/purse_card.h"
#include "purse/purse_identify.h"
#include "purse/purse_pin.h"
#include "purse/purse_session.h"
#include "slot/internal_codes.h"
#include "slot/pad.h"
#include "util/convert.h"
#include "util/date.h"
#include "util/track.h"

namespace {

// Answer bytes of a purse card proper (byte 1 first): byte 1 with low nibble 1, byte 4 equal to
// 03, byte 5 with bit 0x01 clear; bytes 5 and 6 carry the card's status word.
constexpr int16_t kAnswerMin = 6;
constexpr uint8_t kFirstLowNibble = 0x01;
constexpr uint8_t kFourthByte = 0x03;
constexpr uint8_t kNoStatusBit = 0x01;
// Status word S: S & 02FF = 0200 tells a blocked PIN; a high nibble other than 9 a card that
// is unusable (62 84: its purse was invalidated).
constexpr uint16_t kPinBlockedMask = 0x02FF;
constexpr uint16_t kPinBlocked = 0x0200;
constexpr uint16_t kStatusInvalidated = 0x6284;

constexpr uint8_t kPurseCandidate = 0xFF;
constexpr uint16_t kPursePriority = MENU_PRIORITY_NONE;
constexpr int16_t kPurseLabel = 14;  // characters of the record's label in the menu
constexpr uint8_t kPinModeNoMenu = 0x04;
constexpr int16_t kCurrencyAt = 3;  // operator record: currency code (3) and exponent (1)

constexpr int16_t kLabelRecords = 5;
constexpr int16_t kLabelRecordSize = 16;
constexpr int16_t kLabelText = 10;  // label record bytes 6 to 15
constexpr uint16_t kCodeCredit = 0x1010;
constexpr uint16_t kCodeDebit = 0x2010;
constexpr uint16_t kLabelDirectory = 0x0300;  // OR the entry code

constexpr uint16_t kFilePurseEntry = 0x5000;
constexpr uint16_t kPurseDataOffset = 0x30;
constexpr uint8_t kPurseTag = 0xC8;

constexpr int16_t kDataLengthByte = 4;  // application data file: content length + 19
constexpr int16_t kDataLengthBias = 19;
constexpr int16_t kDataPinByte = 8;  // byte 9, bit 0x80: PIN required
constexpr uint8_t kDataPinBit = 0x80;
constexpr int16_t kPinPauseMs = 1000;

constexpr int16_t kBalanceSize = 3;
constexpr int16_t kExpiryTextSize = 12;  // "%02u%02u%02u" of a 7-bit year, 4-bit month, 5-bit day

struct LabelRecord {
    uint8_t ab[kLabelRecordSize];
};

// What the recognition works with between its steps.
struct Recognition {
    CardRequest* request;
    PurseDirectory directory;
    char szIdText[PURSE_ID_TEXT_SIZE];
    bool accepted;
    bool expired;
    bool dateGiven;
    LabelRecord labels[kLabelRecords];
    MenuEntry menu[MENU_ENTRIES_MAX];
    int16_t menuCount;
};

bool VerifyExp() {
    return g_terminalSettings.bVerifyExp != 0;
}

void CopyText(char* out, const char* text) {
    if (out != nullptr) std::strcpy(out, text);
}

// Step 2-3: the answer bytes.
int16_t JudgeAnswerBytes() {
    uint8_t answer[PP_CAP_ANSWER_MAX + 1] = {};
    int16_t length = 0;
    const int16_t rc = Pad()->scGetCapabilities(PP_SLOT_CARD, PP_CAP_ANSWER, &length, answer);
    if (rc != PP_OK) return rc;
    if (length < kAnswerMin || (answer[0] & 0x0F) != kFirstLowNibble || answer[3] != kFourthByte ||
        (answer[4] & kNoStatusBit) != 0) {
        return CHIP_NOT_PURSE_CARD;
    }
    const uint16_t status = static_cast<uint16_t>(answer[4] << 8 | answer[5]);
    PurseSessionSetAtrStatus(status);
    if ((status & kPinBlockedMask) == kPinBlocked) return PP_ERR_PIN_BLOCKED;
    if ((status >> 12) != 0x9) {
        return status == kStatusInvalidated ? PP_ERR_CARD_BLOCKED : PP_ERR_CARD_CODING;
    }
    return PP_OK;
}

// Steps 5-7: the card data, its acceptance by the products and its expiry.
int16_t CardData(Recognition* g) {
    PurseSession& s = g_purseSession;
    char pan[PURSE_PAN_DIGITS_MAX + 1];
    if (!ParseTrack1(g->szIdText, pan, sizeof pan, s.szName, sizeof s.szName, s.szExpiry,
                     s.szServiceCode)) {
        return PP_ERR_CARD_DATA;
    }
    PurseSessionSetPan(pan);
    if (PurseRecordMode() != 0) {
        g->accepted = true;  // the product is checked with the purse's currency later
    } else {
        g->accepted =
            PurseProductAccepted(s.szPan, s.szServiceCode, 0, &s.bProductRecord, &s.wProductCode);
    }
    g->expired = VerifyExp() && g->dateGiven &&
                 DateIsBefore(g->request->pszDate, "YYYYMMDD", s.szExpiry, "YYMM", 0);
    return PP_OK;
}

// Step 8: the purse candidate.
int16_t PurseCandidate(Recognition* g) {
    char list[PURSE_APP_LIST_MAX + 1];
    if (PurseReadAppList(list) != PP_OK || !g->accepted) return PP_OK;
    int16_t rc = PurseReadOperator(g_purseSession.szOperator);
    if (rc != PP_OK) return rc;
    const uint16_t operatorCurrency =
        static_cast<uint16_t>(DecToNum(&g_purseSession.szOperator[kCurrencyAt], 3));
    for (int16_t i = PURSE_LIST_FIRST; i < PURSE_APP_LIST_MAX && list[i] != '\0'; ++i) {
        char text[PURSE_APP_RECORD_MAX + 1];
        if (PurseReadAppRecord(static_cast<uint8_t>(list[i]), text) != PP_OK) continue;
        // Fields the record's layout does not carry keep the contents of the record in use.
        PurseAppRecord app = g_purseApp;
        if (PurseAppRecordParse(text, sizeof text, &app) != PP_OK) continue;
        if (app.bForm == PURSE_FORM_AID) continue;
        if (PurseRecordMode() != 0 && app.wCurrency != operatorCurrency) continue;
        if (VerifyExp() && g->dateGiven &&
            DateIsBefore(g->request->pszDate, "YYYYMMDD", g_purseSession.szExpiry, "YYMM",
                         app.wGraceDays)) {
            continue;
        }
        if ((app.bPinMode & kPinModeNoMenu) != 0) continue;
        for (uint32_t entry : g->directory.adwEntries) {
            if (entry == 0) break;
            if (PurseEntryCode(entry) != app.wAppId) continue;
            MenuEntry& m = g->menu[g->menuCount++];
            std::memset(&m, 0, sizeof m);
            std::memcpy(m.szLabel, app.szLabel, kPurseLabel);
            m.bNumber = kPurseCandidate;
            m.wPriority = kPursePriority;
            g_purseApp = app;  // the record in use for the purse from here on
            return PP_OK;
        }
    }
    return PP_OK;
}

// The label records of the card application entry `code`.
int16_t ReadLabels(Recognition* g, uint16_t code) {
    std::memset(g->labels, 0, sizeof g->labels);
    int16_t rc = PurseCardSelect(PURSE_SELECT_CHILD, code, nullptr, nullptr);
    if (rc == PP_OK) {
        rc = PurseCardSelect(PURSE_SELECT_DOWN_2, static_cast<uint16_t>(code | kLabelDirectory),
                             nullptr, nullptr);
    }
    if (rc == PP_ERR_PURSE_NOT_FOUND) return PP_ERR_CARD_APP_FILE;
    if (rc != PP_OK) return rc;
    for (LabelRecord& label : g->labels) {
        uint8_t record[kLabelRecordSize];
        if (PurseCardReadRecord(0x00, 0x02, kLabelRecordSize, record) != PP_OK) break;
        if (record[kLabelRecordSize - 1] == 0) break;
        std::memcpy(label.ab, record, kLabelRecordSize);
    }
    return PP_OK;
}

bool ModeAllows(uint16_t mode, uint16_t code) {
    if (mode == PP_MODE_CREDIT) return code == kCodeCredit;
    if (mode == PP_MODE_DEBIT) return code == kCodeDebit;
    return true;
}

// Step 9: the card applications. *remembered is the code reported when no candidate comes.
void CardApplications(Recognition* g, int16_t* remembered) {
    for (uint32_t entry : g->directory.adwEntries) {
        if (entry == 0) return;
        if (PurseEntryType(entry) != PURSE_ENTRY_CARD_APPS) continue;
        const int16_t rc = ReadLabels(g, PurseEntryCode(entry));
        if (rc != PP_OK) {
            *remembered = rc;
            continue;
        }
        for (int16_t i = 0; i < kLabelRecords; ++i) {
            const uint8_t* l = g->labels[i].ab;
            if (l[kLabelRecordSize - 1] == 0) break;
            if (!ModeAllows(g->request->wMode, static_cast<uint16_t>(l[0] << 8 | l[1]))) continue;
            MenuEntry& m = g->menu[g->menuCount++];
            std::memset(&m, 0, sizeof m);
            std::memcpy(m.szLabel, &l[5], kLabelText);
            m.bNumber = static_cast<uint8_t>(i);
            m.wPriority = l[kLabelRecordSize - 1];
        }
        return;
    }
}

// Selects a purse file: "not found" gives -111, 62 84 (an invalidated purse) -46.
int16_t SelectPurseFile(uint16_t p1p2, uint16_t fileId, uint8_t* data) {
    const int16_t rc = data != nullptr ? PurseSelectData(p1p2, fileId, data)
                                       : PurseCardSelect(p1p2, fileId, nullptr, nullptr);
    if (rc == PP_ERR_PURSE_NOT_FOUND) return PP_ERR_PURSE_CARD_DATA;
    if (rc == PP_ERR_PURSE_6284) return PP_ERR_CARD_BLOCKED;
    return rc;
}

// The purse data step: dwCounter, dwBalance and the purse expiry "YYMMDD" (kExpiryTextSize
// bytes).
int16_t PurseData(char* expiry) {
    int16_t rc = PP_OK;
    while (PurseDirectoryDepth() > 1) {
        rc = PurseCardSelect(PURSE_SELECT_PARENT, 0, nullptr, nullptr);
        if (rc != PP_OK) return rc;
    }
    const uint16_t appId = g_purseApp.wAppId;
    uint8_t data[PURSE_SELECTION_SIZE];
    rc = SelectPurseFile(PURSE_SELECT_CHILD, kFilePurseEntry, nullptr);
    if (rc == PP_OK) rc = SelectPurseFile(PURSE_SELECT_DOWN_1, appId, nullptr);
    if (rc == PP_OK) {
        rc = SelectPurseFile(PURSE_SELECT_DOWN_2, static_cast<uint16_t>(appId + kPurseDataOffset),
                             data);
    }
    if (rc != PP_OK) return rc;
    if (data[0] != kPurseTag) return PP_ERR_PURSE_CARD_DATA;

    PurseSession& s = g_purseSession;
    char currency[5];
    NibblesToText(currency, &data[25], 4, 0);
    if (VerifyExp() && std::memcmp(currency, &s.szOperator[kCurrencyAt], 4) != 0) {
        return PP_ERR_PURSE_CURRENCY;
    }
    if (PurseRecordMode() != 0) {
        const uint16_t code = VerifyExp() ? static_cast<uint16_t>(DecToNum(currency, 3)) : 0;
        if (!PurseProductAccepted(s.szPan, s.szServiceCode, code, &s.bProductRecord,
                                  &s.wProductCode)) {
            return PP_ERR_NOT_ACCEPTED;
        }
    }
    const unsigned date = static_cast<unsigned>(data[20] << 8 | data[21]);
    // Years 100 to 127 give three digits: the text is then no date of the "YYMMDD" form and
    // counts as the latest moment (never expired), as any invalid date text does.
    std::snprintf(expiry, kExpiryTextSize, "%02u%02u%02u", (date >> 9) & 0x7F, (date >> 5) & 0x0F,
                  date & 0x1F);
    s.dwCounter =
        (static_cast<uint32_t>(data[28]) << 16 | static_cast<uint32_t>(data[29]) << 8 | data[30]) +
        1;
    uint8_t balance[kBalanceSize];
    rc = PurseCardReadBinary(0, kBalanceSize, balance);
    if (rc != PP_OK) return rc;
    s.dwBalance = static_cast<uint32_t>(balance[0]) << 16 | static_cast<uint32_t>(balance[1]) << 8 |
                  balance[2];
    return PP_OK;
}

// Step 12: the purse was chosen.
int16_t PurseChosen(Recognition* g) {
    char expiry[kExpiryTextSize];
    int16_t rc = PurseData(expiry);
    if (rc != PP_OK) return rc;
    CardRequest* r = g->request;
    if (VerifyExp() && g->dateGiven &&
        DateIsBefore(r->pszDate, "YYYYMMDD", expiry, "YYMMDD", g_purseApp.wGraceDays)) {
        return PP_ERR_PURSE_EXPIRED;
    }
    r->wCardType = PP_CARD_PURSE;
    r->wMode = PP_MODE_PURSE;
    r->wAppCode = g_purseApp.wAppId;
    CopyText(r->pszName, g_purseSession.szName);
    PurseSessionCopyPan(r->pszPan);
    CopyText(r->pszTrack1, g->szIdText);
    g_purseSession.wPurseKind = PURSE_KIND_CARD;
    g_purseSession.iLogPos = PURSE_LOG_POS_UNKNOWN;
    return PP_OK;
}

// Step 13: a card application was chosen.
int16_t CardApplicationChosen(Recognition* g, uint8_t number) {
    const uint8_t* l = g->labels[number].ab;
    CardRequest* r = g->request;
    r->wAppCode = static_cast<uint16_t>(l[0] << 8 | l[1]);
    r->bAppByte = l[2];
    r->wCvmFlags |= PP_CVM_DIRECTORY;
    r->wCardType = PP_CARD_CHIP_DIRECTORY;
    if (r->wAppCode == kCodeCredit) r->wMode = PP_MODE_CREDIT;
    if (r->wAppCode == kCodeDebit) r->wMode = PP_MODE_DEBIT;

    uint8_t data[PURSE_SELECTION_SIZE];
    int16_t rc = PurseSelectData(PURSE_SELECT_CHILD, static_cast<uint16_t>(l[3] << 8 | l[4]), data);
    if (rc == PP_ERR_PURSE_NOT_FOUND) return PP_ERR_CARD_APP_FILE;
    if (rc != PP_OK) return rc;
    if ((data[kDataPinByte] & kDataPinBit) != 0) {
        PortSleep(kPinPauseMs);
        rc = PurseCardVerifyPin(r->iTimeout, r->pfnAbort);
        if (rc != PP_OK) return rc;
        r->wCvmFlags |= PP_CVM_OFFLINE_PIN;
    }
    // A file shorter than its 19 header bytes has no content of this form.
    const int16_t length = static_cast<int16_t>(data[kDataLengthByte] - kDataLengthBias);
    if (length < 0) return PP_ERR_CARD_APP_FILE;
    StoreClear();
    rc = PurseCardReadBinary(0, length, StoreBuffer());
    if (rc != PP_OK) return rc;
    StoreSetLength(length);
    PurseSessionCopyPan(r->pszPan);
    rc = CardDataOutput(r, false, true);
    const char* name = CardHolderName();
    const size_t n = strnlen(name, PURSE_NAME_MAX);
    std::memcpy(g_purseSession.szName, name, n);
    g_purseSession.szName[n] = '\0';
    return rc;
}

}  // namespace

int16_t PurseRecognize(CardRequest* request) {
    PurseDirectoryReset();
    int16_t rc = JudgeAnswerBytes();
    if (rc != PP_OK) return rc;

    Recognition g;
    std::memset(&g, 0, sizeof g);
    g.request = request;
    g.dateGiven = request->pszDate != nullptr;
    rc = PurseIdentify(&g.directory, g.szIdText);
    if (rc != PP_OK) return rc;
    rc = CardData(&g);
    if (rc != PP_OK) return rc;

    if (request->wMode == PP_MODE_ANY || request->wMode == PP_MODE_PURSE) {
        rc = PurseCandidate(&g);
        if (rc != PP_OK) return rc;
    }
    int16_t remembered = PP_ERR_NO_APPLICATION;
    if (request->wMode != PP_MODE_PURSE && !g.expired) CardApplications(&g, &remembered);
    if (g.menuCount == 0) return g.expired ? PP_ERR_CARD_EXPIRED : remembered;

    uint8_t chosen = 0;
    rc = AppMenu(g.menu, g.menuCount, request->iTimeout, request->pfnAbort, &chosen);
    if (rc != PP_OK) return rc;
    if (chosen == kPurseCandidate) return PurseChosen(&g);
    if (chosen >= kLabelRecords) return PP_ERR_INTERNAL;  // not a number this menu offered
    return CardApplicationChosen(&g, chosen);
}

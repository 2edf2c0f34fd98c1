// The working application table of a chip card: the terminal's application table, followed by
// the chip purse applications that the purse parameters announce for this card.
#include "emv/selection.h"

#include <cstdio>
#include <cstring>

#include "util/convert.h"
#include "config/config.h"

namespace {

// Purse parameter records as application selection reads them.
const char kListType = 'L';
const char kOperatorType = 'O';
const char kAppType = 'N';
const int16_t kListSize = 20;
const int16_t kOperatorSize = 15;
const int16_t kAppSize = 70;
const int kListFirst = 3;   // the list's record numbers start at its fourth byte
const int kCurrencyAt = 3;  // operator record: three currency digits
const int kCurrencyDigits = 3;
const uint8_t kAidForm = 1;  // purse application record of the AID form
const int16_t kPurseAidLength = 7;

// What selection takes from a parsed purse application record.
struct PurseAppView {
    uint8_t bForm;
    uint8_t abAid[kPurseAidLength];
    uint16_t wCurrency;
    char szLabel[SELECTION_LABEL_SIZE];
};

// The purse parameter library, as selection reaches it: its mode, a record read, and the purse
// application record parse into the record in use. Until the library interface is in, it is
// not available (basic mode, nothing to read).
int16_t PurseMode() {
    return 0;
}

int16_t PurseRead(char type, uint8_t number, int16_t maximum, char* out) {
    (void)type;
    (void)number;
    (void)maximum;
    out[0] = '\0';
    return PP_ERR_NO_PURSE_LIBRARY;
}

int16_t PurseParseApp(const char* text, PurseAppView* view, bool inUse) {
    (void)text;
    (void)view;
    (void)inUse;
    return PP_ERR_NOT_SUPPORTED;
}

void AddTerminalEntries(SelectionTable* table) {
    table->wCount = 0;
    for (uint16_t i = 0; i < AppTable.wAppCount && i < APP_TABLE_MAX; ++i) {
        const AppEntry* e = &AppTable.aEntries[i];
        SelectionApp* app = &table->aApps[table->wCount++];
        std::memset(app, 0, sizeof *app);
        app->bKind = static_cast<uint8_t>(e->cType);
        const uint8_t n = e->bAidLen <= SELECTION_AID_MAX ? e->bAidLen : uint8_t{SELECTION_AID_MAX};
        std::memcpy(app->abAid, e->abAid, n);
        app->bAidLen = n;
        std::snprintf(app->szLabel, sizeof app->szLabel, "%s", e->szLabel);
        app->bSwipe = e->bSwipe != 0 ? 1 : 0;
    }
}

// Appends the purse applications of the list. Returns 0, or the operator record's failure.
int16_t AddPurseEntries(SelectionTable* table) {
    char list[kListSize + 1] = {};
    if (PurseRead(kListType, 0, kListSize, list) != PP_OK) return PP_OK;
    list[kListSize - 1] = '\0';  // at most 16 record numbers: purse kinds 0 to 15

    char oper[kOperatorSize + 1] = {};
    const int16_t rc = PurseRead(kOperatorType, 0, kOperatorSize, oper);
    if (rc != PP_OK) return rc;
    oper[kOperatorSize] = '\0';
    const uint32_t currency = DecToNum(oper + kCurrencyAt, kCurrencyDigits);

    for (int i = kListFirst; list[i] != '\0' && table->wCount < SELECTION_TABLE_MAX; ++i) {
        const uint8_t number = static_cast<uint8_t>(list[i]);
        char record[kAppSize + 1] = {};
        PurseAppView view{};
        if (PurseRead(kAppType, number, kAppSize, record) != PP_OK) continue;
        record[kAppSize] = '\0';
        if (PurseParseApp(record, &view, false) != PP_OK) continue;
        if (view.bForm != kAidForm || view.wCurrency != currency) continue;

        SelectionApp* app = &table->aApps[table->wCount++];
        std::memset(app, 0, sizeof *app);
        app->bKind = static_cast<uint8_t>(i - kListFirst);
        std::memcpy(app->abAid, view.abAid, kPurseAidLength);
        app->bAidLen = kPurseAidLength;
        std::memcpy(app->szLabel, view.szLabel, sizeof app->szLabel);
        app->szLabel[SELECTION_LABEL_SIZE - 1] = '\0';
        app->bPurseRecord = number;
    }
    return PP_OK;
}

}  // namespace

int16_t SelectionBuildTable(uint16_t mode, SelectionTable* table) {
    AddTerminalEntries(table);
    if (PurseMode() == 0 || (mode != PP_MODE_ANY && mode != PP_MODE_PURSE)) return PP_OK;
    return AddPurseEntries(table);
}

int16_t SelectionLoadPurseApp(const SelectionApp* app) {
    char record[kAppSize + 1] = {};
    int16_t rc = PurseRead(kAppType, app->bPurseRecord, kAppSize, record);
    if (rc != PP_OK) return rc;
    record[kAppSize] = '\0';
    PurseAppView view{};
    return PurseParseApp(record, &view, true);
}

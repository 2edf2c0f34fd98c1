// The working application table of a chip card: the terminal's application table, followed by
// the chip purse applications that the purse parameters announce for this card.
#include "emv/selection.h"

#include <cstdio>
#include <cstring>

#include "util/convert.h"
#include "config/config.h"
#include "config/purse_params.h"

namespace {

const int kCurrencyAt = 3;  // operator record: three currency digits
const int kCurrencyDigits = 3;
const int16_t kPurseAidLength = 7;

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
    char list[PURSE_APP_LIST_MAX + 1];
    if (PurseReadAppList(list) != PP_OK) return PP_OK;
    char* oper = table->szOperator;
    const int16_t rc = PurseReadOperator(oper);
    if (rc != PP_OK) {
        oper[0] = '\0';
        return rc;
    }
    const uint32_t currency = DecToNum(oper + kCurrencyAt, kCurrencyDigits);

    // The list's last byte is always a terminating zero: at most 16 record numbers, purse
    // kinds 0 to 15.
    for (int i = PURSE_LIST_FIRST; list[i] != '\0' && table->wCount < SELECTION_TABLE_MAX; ++i) {
        const uint8_t number = static_cast<uint8_t>(list[i]);
        char text[PURSE_APP_RECORD_MAX + 1];
        PurseAppRecord record{};
        if (PurseReadAppRecord(number, text) != PP_OK) continue;
        if (PurseAppRecordParse(text, PURSE_APP_RECORD_MAX, &record) != PP_OK) continue;
        if (record.bForm != PURSE_FORM_AID || record.wCurrency != currency) continue;

        SelectionApp* app = &table->aApps[table->wCount++];
        std::memset(app, 0, sizeof *app);
        app->bKind = static_cast<uint8_t>(i - PURSE_LIST_FIRST);
        std::memcpy(app->abAid, record.abAid, kPurseAidLength);
        app->bAidLen = kPurseAidLength;
        std::memcpy(app->szLabel, record.szLabel, sizeof app->szLabel);
        app->szLabel[SELECTION_LABEL_SIZE - 1] = '\0';
        app->bPurseRecord = number;
    }
    return PP_OK;
}

}  // namespace

int16_t SelectionBuildTable(uint16_t mode, SelectionTable* table) {
    table->szOperator[0] = '\0';
    AddTerminalEntries(table);
    if (PurseRecordMode() == 0 || (mode != PP_MODE_ANY && mode != PP_MODE_PURSE)) return PP_OK;
    return AddPurseEntries(table);
}

int16_t SelectionLoadPurseApp(const SelectionApp* app) {
    char text[PURSE_APP_RECORD_MAX + 1];
    const int16_t rc = PurseReadAppRecord(app->bPurseRecord, text);
    if (rc != PP_OK) return rc;
    // Parsed into the purse application record in use.
    return PurseAppRecordParse(text, PURSE_APP_RECORD_MAX, &g_purseApp);
}

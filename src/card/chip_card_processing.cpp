// EMV card processing: selection, then the transaction flow or the chip purse application.
#include "card/chip_card_processing.h"

#include "config/trace.h"
#include "emv/selection.h"
#include "emv/transaction.h"
#include "purse/chip_purse.h"

namespace {

const int16_t kAppCodeAidLength = 7;  // wAppCode: AID bytes 6 and 7

// Expects credit and debit to have been handled already by the caller; a kind in range still needs
// a non-zero bPurseRecord.
bool IsPurseKind(const SelectionApp* app) {
    return app->bKind < SELECTION_PURSE_KINDS && app->bPurseRecord != 0;
}

}  // namespace

int16_t EmvCardProcessing(CardRequest* request) {
    TraceLine("-- Cartao EMV detectado");
    request->wCvmFlags = 0;

    SelectionTable table;
    // The table is built from the mode the caller asked for, so this must run before wMode is
    // overwritten with the chosen application's mode.
    int16_t rc = SelectionBuildTable(request->wMode, &table);
    if (rc != PP_OK) return rc;
    SelectionChoice choice;
    rc = SelectApplication(&table, request, &choice);
    if (rc != PP_OK) return rc;

    TraceLine("-- Aplicacao selecionada");
    TraceHex("AID", choice.abAid, choice.iAidLength);
    request->wAppCode = 0;
    if (choice.iAidLength >= kAppCodeAidLength) {
        // AID bytes 6 and 7 of 0x10 and 0x20 give 0x1020.
        request->wAppCode = static_cast<uint16_t>(choice.abAid[5] << 8 | choice.abAid[6]);
    }

    // Relies on a successful selection having set iTableIndex. The pointer refers to the local
    // table and is valid only during this call.
    const SelectionApp* app = &table.aApps[choice.iTableIndex];
    if (app->bKind == SELECTION_KIND_CREDIT || app->bKind == SELECTION_KIND_DEBIT) {
        request->wMode = app->bKind == SELECTION_KIND_CREDIT ? PP_MODE_CREDIT : PP_MODE_DEBIT;
        request->wCardType = PP_CARD_EMV;
        return EmvTransaction(request, choice.abAid, choice.iAidLength);
    }
    if (IsPurseKind(app)) {
        // Loaded before the request is changed, so a failure leaves wCardType and wMode as they
        // were, though wAppCode is already set.
        rc = SelectionLoadPurseApp(app);
        if (rc != PP_OK) return rc;
        request->wCardType = PP_CARD_PURSE;
        request->wMode = PP_MODE_PURSE;
        return PurseChipApplication(request, choice.abAid, choice.iAidLength, table.szOperator);
    }
    return PP_ERR_INTERNAL;
}

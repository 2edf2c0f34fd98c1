/*
 * Carries a debit from the customer's confirmation to the closing display. The helper checks let
 * the caller test the request first, and clearing the outputs yields the currency mode that must
 * be handed on to PurseDebit, so that the record fits the buffer that was cleared. PurseDebit then
 * chooses the card or chip routine by the purse kind held in g_purseSession.
 */
#include "purse/purse_debit.h"

#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "config/purse_params.h"
#include "config/trace.h"
#include "purse/purse_debit_record.h"
#include "purse/purse_debit_steps.h"
#include "purse/purse_options.h"
#include "purse/purse_session.h"
#include "sam/sam_startup.h"
#include "slot/pad.h"
#include "util/amount.h"

namespace {

// The amount as the confirmation shows it: 13 characters of the formatted amount, then OK?.
enum : int16_t { CONFIRM_AMOUNT_FIELD = 17 };

// Asks the customer to confirm the amount. Returns 0 (confirm key), another key value, or the
// code of the display or the key wait.
int16_t ConfirmAmount(const PurseDebitRequest* d) {
    // The count is bounded so that steady key input cannot keep the question from appearing.
    for (int16_t i = 0; i < PAD_STALE_INPUT_MAX && Pad()->waitKey(0, nullptr) >= 0; ++i) {
        // Keys pressed before the question are thrown away.
    }
    char amount[CONFIRM_AMOUNT_FIELD];
    FormatAmount(g_purseSession.szOperator, true, d->dwAmount, sizeof amount, amount);
    char text[sizeof "VALOR A DEBITAR\r" + 13 + sizeof "OK?"];
    // Width and precision are both 13: a short amount is padded, a long one cut, and OK? keeps its
    // column.
    std::snprintf(text, sizeof text, "VALOR A DEBITAR\r%-13.13sOK?", amount);
    int16_t r = Pad()->display(text);
    if (r != PP_OK) return r;
    // A timeout of zero or less is passed on as -1.
    r = Pad()->waitKey(d->iTimeout > 0 ? d->iTimeout : -1, d->pfnAbort);
    if (r != PP_KEY_CONFIRM) Pad()->display("");
    return r;
}

}  // namespace

bool PurseDebitSizeOk(uint16_t size) {
    return size == PP_PURSE_DEBIT_REQUEST_SIZE || size == sizeof(PurseDebitRequest);
}

bool PurseDebitClearOutputs(PurseDebitRequest* request) {
    bool currencyMode = PurseRecordMode() != 0;
    std::memset(request->pOutput, ' ',
                currencyMode ? PP_DEBIT_OUTPUT_SIZE_CURRENCY : PP_DEBIT_OUTPUT_SIZE);
    request->wLogStatus = PP_LOG_DONE;
    request->wReceipt = 0;
    return currencyMode;
}

bool PurseDebitHasPurse() {
    return g_purseSession.wPurseKind != PURSE_KIND_NONE;
}

bool PurseDebitInputOk(const PurseDebitRequest* request) {
    return request->dwAmount != 0 && PurseDateTimeValid(request->pszDateTime);
}

int16_t PurseDebit(PurseDebitRequest* d, bool currencyMode) {
    if (g_purseApp.bOptions & PURSE_OPT_DEBIT_OFF) return PP_ERR_PURSE_DISABLED;
    // Also keeps the balance subtraction in PurseCardDebit from wrapping below zero.
    if (d->dwAmount > g_purseSession.dwBalance) return PP_ERR_PURSE_AMOUNT;
    if (g_terminalSettings.bDebConf) {
        int16_t r = ConfirmAmount(d);
        // Returning here leaves wPurseKind set, so the debit can be requested again on the same
        // session.
        if (r != PP_KEY_CONFIRM) return r;
    }
    TraceLine("");
    TraceLine(">>>>>>>>>>>>>>>>>> PP_iMPDebit");

    int16_t result = PP_ERR_NO_PURSE_CARD;
    if (g_purseSession.wPurseKind == PURSE_KIND_CARD) {
        result = PurseCardDebit(d, currencyMode);
    } else if (g_purseSession.wPurseKind == PURSE_KIND_CHIP) {
        result = ChipPurseDebit(d);
    }
    // Cleared after a failure too, so a second call cannot debit from stale session data.
    g_purseSession.wPurseKind = PURSE_KIND_NONE;

    if (result == PP_OK) {
        if (g_purseApp.bOptions & PURSE_OPT_RECEIPT) d->wReceipt = 1;
        if (g_purseApp.bOptions & (PURSE_OPT_NO_BALANCE_A | PURSE_OPT_NO_BALANCE_B)) {
            Pad()->display("");
        } else {
            PurseShowBalance();
        }
    } else {
        Pad()->display("");
    }
    // Runs after success and failure alike; the debit's result is returned unchanged.
    SamStartup(false);
    TraceLine("<<<<<<<<<<<<<<<<<< PP_iMPDebit");
    TraceNumber(result);
    return result;
}

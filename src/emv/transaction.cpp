// The EMV transaction flow of a credit or debit application. Each step writes its heading to
// the trace; a step's failure ends the flow with its code.
#include "emv/transaction.h"

#include "config/trace.h"
#include "emv/action_analysis.h"
#include "emv/app_data.h"
#include "emv/card_action.h"
#include "emv/card_data_output.h"
#include "emv/cvm.h"
#include "emv/restrictions.h"
#include "emv/sda.h"
#include "emv/terminal_data.h"
#include "slot/internal_codes.h"

int16_t EmvTransaction(CardRequest* request, const uint8_t* aid, int16_t aidLength) {
    const char* date = request->pszDate;
    EmvTerminalDataSetUp(date);
    int16_t r = EmvReadAppData(aid, aidLength);
    // A card read through its fixed record, without GET PROCESSING OPTIONS: its card data goes
    // to the host at once, with the expiry check.
    if (r == CHIP_FIXED_RECORD) return CardDataOutput(request, true, true);
    if (r != PP_OK) return r;
    r = EmvCountryRelationSet();
    if (r != PP_OK) return r;

    TraceLine("-- EMV: Offline Data Authentication");
    r = EmvSda(aid, aidLength, date);
    if (r != PP_OK) return r;

    TraceLine("-- EMV: Processing Restrictions");
    r = EmvProcessingRestrictions(date);
    if (r != PP_OK) return r;

    TraceLine("-- EMV: Cardholder Verification");
    r = EmvCardholderVerification(request->iTimeout, request->pfnAbort, &request->wCvmFlags);
    if (r != PP_OK) return r;
    // An online-only terminal: every transaction exceeds its floor limit and goes online.
    EmvTvr()[3] |= TVR4_FLOOR_LIMIT_EXCEEDED | TVR4_MERCHANT_FORCED_ONLINE;

    TraceLine("-- EMV: Terminal Action Analisys");
    bool decline = false;
    r = EmvTerminalActionAnalysis(&decline);
    if (r != PP_OK) return r;
    if (decline) return EmvGenerateAc(false);

    r = EmvGenerateAc(true);
    if (r != PP_OK) return r;
    return CardDataOutput(request, true, false);
}

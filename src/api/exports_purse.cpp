// Exports of the purse family: PP_iMPCheckPurse (40), PP_iMPBlackList (41), PP_iMPDebit (42),
// PP_iMPShowBalance (43), PP_iMPReadLog (44), PP_iMPGetCardInfo (45), PP_iMPGetSamInfo (46),
// PP_iMPGetBalance (47).
//
// Each one clears or pre-fills its outputs, applies the open guard (-6) and the checks of its
// arguments, and hands over to the purse operations. An output that the call exists to fill
// (a balance, the log and module buffers, both card data buffers) given as null gives -2 once
// the guard has passed; nothing is written through it.
#include <cstring>

#include "api/export_lock.h"
#include "api/session.h"
#include "purse/purse_debit.h"
#include "purse/purse_log.h"
#include "purse/purse_queries.h"
#include "sam/sam_startup.h"
#include "tornikel.h"

// The balance output becomes 0 first, then -6 while the session is closed.
int16_t TK_API PP_iMPCheckPurse(const char* text, uint32_t* balance) {
    const ExportLock lock;
    if (balance != nullptr) *balance = 0;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    if (balance == nullptr) return PP_ERR_PARAM;
    return PurseQueryCheck(text, balance);
}

// The output becomes 1 first (when given), then -6 while the session is closed.
int16_t TK_API PP_iMPBlackList(uint16_t* done) {
    const ExportLock lock;
    if (done != nullptr) *done = 1;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return PurseQueryBlackList(done);
}

// First the security module is forgotten (started afresh by the debit). Checks before the
// guard, in this order: -2 for a missing record or wSize other than 32 (nothing written) or a
// missing output buffer; then the output is filled with spaces (98, 100 in currency mode) and
// wLogStatus, wReceipt become 0; -1 without a purse card; -2 for an amount of 0 or a date and
// time that is not 14 digits of a valid moment; -6 while the session is closed.
int16_t TK_API PP_iMPDebit(PurseDebitRequest* request) {
    const ExportLock lock;
    SamForget();
    if (request == nullptr) return PP_ERR_PARAM;
    uint16_t size;
    std::memcpy(&size, request, sizeof(size));
    if (!PurseDebitSizeOk(size)) return PP_ERR_PARAM;
    if (request->pOutput == nullptr) return PP_ERR_PARAM;
    bool currencyMode = PurseDebitClearOutputs(request);
    if (!PurseDebitHasPurse()) return PP_ERR_NO_PURSE_CARD;
    if (!PurseDebitInputOk(request)) return PP_ERR_PARAM;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return PurseDebit(request, currencyMode);
}

int16_t TK_API PP_iMPShowBalance(void) {
    const ExportLock lock;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return PurseQueryShowBalance();
}

// The output is filled with spaces first (54, 57 in currency mode), then -6 while the session
// is closed.
int16_t TK_API PP_iMPReadLog(char* output) {
    const ExportLock lock;
    bool currencyMode = output != nullptr && PurseLogClearOutput(output);
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    if (output == nullptr) return PP_ERR_PARAM;
    return PurseReadLog(output, currencyMode);
}

// Both texts become empty first, then -6 while the session is closed.
int16_t TK_API PP_iMPGetCardInfo(char* pan, char* name) {
    const ExportLock lock;
    if (pan != nullptr) pan[0] = '\0';
    if (name != nullptr) name[0] = '\0';
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    if (pan == nullptr || name == nullptr) return PP_ERR_PARAM;
    return PurseQueryCardInfo(pan, name);
}

// The first 8 bytes of the output become 0 first, then -6 while the session is closed.
int16_t TK_API PP_iMPGetSamInfo(char* output) {
    const ExportLock lock;
    if (output != nullptr) std::memset(output, 0, 8);
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    if (output == nullptr) return PP_ERR_PARAM;
    return PurseQuerySamInfo(output);
}

// The balance output becomes 0 first, then -6 while the session is closed.
int16_t TK_API PP_iMPGetBalance(uint32_t* balance) {
    const ExportLock lock;
    if (balance != nullptr) *balance = 0;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    if (balance == nullptr) return PP_ERR_PARAM;
    return PurseQueryBalance(balance);
}

// Exports of the purse family: PP_iMPCheckPurse (40), PP_iMPBlackList (41), PP_iMPDebit (42),
// PP_iMPShowBalance (43), PP_iMPReadLog (44), PP_iMPGetCardInfo (45), PP_iMPGetSamInfo (46),
// PP_iMPGetBalance (47).
//
// For now each one clears or pre-fills its outputs and makes the checks that come before the
// open guard, applies the guard (-6), and otherwise reports -8: the purse operations are not
// wired in yet, and no purse card can be in the session.
#include "api/export_lock.h"
#include <cstring>

#include "api/session.h"
#include "sam/sam_startup.h"
#include "tornikel.h"

namespace {

// Currency mode of the purse library (its mode function); off while no library is loaded.
bool CurrencyMode() {
    return false;
}

// No purse card is in the session until card acquisition can recognise one.
bool PurseCardPresent() {
    return false;
}

}  // namespace

// The balance output becomes 0 first, then -6 while the session is closed.
int16_t TK_API PP_iMPCheckPurse(const char* text, uint32_t* balance) {
    const ExportLock lock;
    (void)text;
    if (balance != nullptr) *balance = 0;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return PP_ERR_NOT_SUPPORTED;
}

// The output becomes 1 first (when given), then -6 while the session is closed.
int16_t TK_API PP_iMPBlackList(uint16_t* done) {
    const ExportLock lock;
    if (done != nullptr) *done = 1;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return PP_ERR_NOT_SUPPORTED;
}

// First the security module is forgotten (started afresh by the debit). Checks before the
// guard, in this order: -2 for a missing record or wSize other than 32 (nothing written) or a
// missing output buffer; then the output is filled with spaces (98, 100 in currency mode) and
// wLogStatus, wReceipt become 0; -1 without a purse card; -2 for an amount of 0; -6 while the
// session is closed.
int16_t TK_API PP_iMPDebit(PurseDebitRequest* request) {
    const ExportLock lock;
    SamForget();
    if (request == nullptr) return PP_ERR_PARAM;
    uint16_t size;
    std::memcpy(&size, request, sizeof(size));
    if (size != PP_PURSE_DEBIT_REQUEST_SIZE && size != sizeof(PurseDebitRequest)) {
        return PP_ERR_PARAM;
    }
    if (request->pOutput == nullptr) return PP_ERR_PARAM;
    std::memset(request->pOutput, ' ',
                CurrencyMode() ? PP_DEBIT_OUTPUT_SIZE_CURRENCY : PP_DEBIT_OUTPUT_SIZE);
    request->wLogStatus = 0;
    request->wReceipt = 0;
    if (!PurseCardPresent()) return PP_ERR_NO_PURSE_CARD;
    if (request->dwAmount == 0) return PP_ERR_PARAM;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return PP_ERR_NOT_SUPPORTED;
}

int16_t TK_API PP_iMPShowBalance(void) {
    const ExportLock lock;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return PP_ERR_NOT_SUPPORTED;
}

// The output is filled with spaces first (54, 57 in currency mode), then -6 while the session
// is closed.
int16_t TK_API PP_iMPReadLog(char* output) {
    const ExportLock lock;
    if (output != nullptr) {
        std::memset(output, ' ', CurrencyMode() ? PP_LOG_OUTPUT_SIZE_CURRENCY : PP_LOG_OUTPUT_SIZE);
    }
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return PP_ERR_NOT_SUPPORTED;
}

// Both texts become empty first, then -6 while the session is closed.
int16_t TK_API PP_iMPGetCardInfo(char* pan, char* name) {
    const ExportLock lock;
    if (pan != nullptr) pan[0] = '\0';
    if (name != nullptr) name[0] = '\0';
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return PP_ERR_NOT_SUPPORTED;
}

// The first 8 bytes of the output become 0 first, then -6 while the session is closed.
int16_t TK_API PP_iMPGetSamInfo(char* output) {
    const ExportLock lock;
    if (output != nullptr) std::memset(output, 0, 8);
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return PP_ERR_NOT_SUPPORTED;
}

// The balance output becomes 0 first, then -6 while the session is closed.
int16_t TK_API PP_iMPGetBalance(uint32_t* balance) {
    const ExportLock lock;
    if (balance != nullptr) *balance = 0;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return PP_ERR_NOT_SUPPORTED;
}

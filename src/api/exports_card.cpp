// Exports of the card, PIN and card-slot families: PP_iGetPIN (11),
// PP_iMagCardWait (15), PP_iMagCardRead (16), PP_iSCPower (17), PP_iSCGetCapabilities (18),
// PP_iSCTransmit (19), PP_iRemoveCard (20), PP_iSCVerifyPIN (21).
//
// For now each one clears its outputs and makes the checks that come before the open guard,
// applies the guard (-6), and otherwise reports -8: the device commands behind them are not
// wired in yet.
#include <cstring>

#include "api/session.h"
#include "tornikel.h"

namespace {

// The first 16-bit field of a host record: its size as the host compiled it. Read bytewise,
// because the record may be the packed form.
uint16_t RecordSize(const void* record) {
    uint16_t size;
    std::memcpy(&size, record, sizeof(size));
    return size;
}

// Brings a PIN request of either form into the natural form. Returns false for a size that
// is neither form.
bool LoadPinRequest(const PinRequest* request, PinRequest* work) {
    const uint16_t size = RecordSize(request);
    if (size == PP_PIN_REQUEST_SHORT_SIZE || size == sizeof(PinRequestShort)) {
        const PinRequestShort* s = reinterpret_cast<const PinRequestShort*>(request);
        std::memset(work, 0, sizeof(*work));
        work->wSize = sizeof(PinRequest);
        work->iTimeout = s->iTimeout;
        work->pszMessage = s->pszMessage;
        work->pfnAbort = s->pfnAbort;
        work->pszAccount = s->pszAccount;
        work->dwReserved = s->dwReserved;
        work->wMasterKey = s->wMasterKey;
        work->pszWorkingKey = s->pszWorkingKey;
        work->pszPinBlock = s->pszPinBlock;
        return true;
    }
    if (size == PP_PIN_REQUEST_SIZE || size == sizeof(PinRequest)) {
        *work = *request;
        return true;
    }
    return false;
}

}  // namespace

// Returns -2 for a record of a wrong size or without message, account number, working key or
// PIN block (output untouched); otherwise fills the PIN block with 16 spaces, then -6 while
// the session is closed.
int16_t TK_API PP_iGetPIN(PinRequest* request) {
    if (request == nullptr) return PP_ERR_PARAM;
    PinRequest work;
    if (!LoadPinRequest(request, &work)) return PP_ERR_PARAM;
    if (work.pszMessage == nullptr || work.pszAccount == nullptr || work.pszWorkingKey == nullptr ||
        work.pszPinBlock == nullptr) {
        return PP_ERR_PARAM;
    }
    std::memset(work.pszPinBlock, ' ', PP_PIN_BLOCK_LEN);
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return PP_ERR_NOT_SUPPORTED;
}

int16_t TK_API PP_iMagCardWait(int16_t timeout, PP_ABORT_FN abort) {
    (void)timeout;
    (void)abort;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return PP_ERR_NOT_SUPPORTED;
}

// The output becomes the empty text first (when it has room for the NUL), then -6 while the
// session is closed.
int16_t TK_API PP_iMagCardRead(int16_t track, int16_t size, char* output) {
    (void)track;
    if (output != nullptr && size > 0) output[0] = '\0';
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return PP_ERR_NOT_SUPPORTED;
}

int16_t TK_API PP_iSCPower(int16_t slot, int16_t action) {
    (void)slot;
    (void)action;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return PP_ERR_NOT_SUPPORTED;
}

// The output length becomes 0 first, then -6 while the session is closed.
int16_t TK_API PP_iSCGetCapabilities(int16_t slot, int16_t request, int16_t* length,
                                     uint8_t* data) {
    (void)slot;
    (void)request;
    (void)data;
    if (length != nullptr) *length = 0;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return PP_ERR_NOT_SUPPORTED;
}

// The answer length becomes 0 first, then -6 while the session is closed.
int16_t TK_API PP_iSCTransmit(int16_t slot, int16_t commandLength, const uint8_t* command,
                              int16_t* answerLength, uint8_t* answer) {
    (void)slot;
    (void)commandLength;
    (void)command;
    (void)answer;
    if (answerLength != nullptr) *answerLength = 0;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return PP_ERR_NOT_SUPPORTED;
}

// Returns -6 while the session is closed, -2 for seconds outside 1 to 30.
int16_t TK_API PP_iRemoveCard(const char* text, int16_t seconds) {
    (void)text;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    if (seconds < 1 || seconds > 30) return PP_ERR_PARAM;
    return PP_ERR_NOT_SUPPORTED;
}

int16_t TK_API PP_iSCVerifyPIN(int16_t slot, const char* prompt, int16_t timeout,
                               const uint8_t* header, int16_t format, PP_ABORT_FN abort,
                               uint8_t* sw) {
    (void)slot;
    (void)prompt;
    (void)timeout;
    (void)header;
    (void)format;
    (void)abort;
    (void)sw;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    return PP_ERR_NOT_SUPPORTED;
}

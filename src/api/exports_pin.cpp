// PP_iGetPIN (11): online PIN entry; the PIN pad returns the enciphered PIN block.
#include "api/export_lock.h"
#include <cstring>

#include "api/session.h"
#include "slot/translate.h"
#include "util/convert.h"
#include "link/display.h"
#include "link/pin_entry.h"
#include "tornikel.h"
#include "util/wipe.h"

namespace {

// The first 16-bit field of the record: its size. Read bytewise, the record may be packed.
uint16_t PinRequestSize(const void* record) {
    uint16_t size;
    std::memcpy(&size, record, sizeof size);
    return size;
}

// Brings the request into the 32-byte form: the 30-byte form is copied field by field.
// Returns false for any other size. Besides 32 and 30, sizeof() of either form as this
// platform lays it out is accepted (the same numbers on 32-bit x86).
bool LoadPinRequest(const PinRequest* request, PinRequest* work) {
    const uint16_t size = PinRequestSize(request);
    if (size == PP_PIN_REQUEST_SHORT_SIZE || size == sizeof(PinRequestShort)) {
        const PinRequestShort* s = reinterpret_cast<const PinRequestShort*>(request);
        std::memset(work, 0, sizeof *work);
        work->wSize = PP_PIN_REQUEST_SIZE;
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

// Returns 0 with the PIN block as 16 hexadecimal characters; -2 for a bad record (output
// untouched), an account number longer than 19 characters or a master key above 9; -6 while
// the session is closed (the output then holds 16 spaces); -3, -4, -12, -14, -25, -35 from
// the entry.
int16_t TK_API PP_iGetPIN(PinRequest* request) {
    const ExportLock lock;
    if (request == nullptr) return PP_ERR_PARAM;
    PinRequest work;
    if (!LoadPinRequest(request, &work)) return PP_ERR_PARAM;
    if (work.pszMessage == nullptr || work.pszAccount == nullptr || work.pszWorkingKey == nullptr ||
        work.pszPinBlock == nullptr) {
        return PP_ERR_PARAM;
    }
    std::memset(work.pszPinBlock, ' ', PP_PIN_BLOCK_LEN);
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;

    uint8_t workingKey[PIN_KEY_BYTES];
    HexToBytes(workingKey, work.pszWorkingKey, PIN_KEY_BYTES);
    int16_t pinLength = 0;
    uint8_t pinBlock[PIN_KEY_BYTES] = {};
    int16_t r = PinEntry(work.pszMessage, work.iTimeout, work.pfnAbort, PIN_KEY_MODE_MASTER,
                         work.pszAccount, static_cast<uint8_t>(work.wMasterKey & 0xFF), workingKey,
                         &pinLength, pinBlock);
    DisplayShow("");  // cleared whatever the result
    r = TranslateCode(r);
    if (r == PP_OK) BytesToHex(work.pszPinBlock, pinBlock, PIN_KEY_BYTES);
    WipeSecret(pinBlock, sizeof pinBlock);
    WipeSecret(workingKey, sizeof workingKey);
    return r;
}

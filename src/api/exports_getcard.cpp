// PP_iGetCard (12): the host's call for obtaining the customer's card, in either form of the
// card request.
#include "api/export_lock.h"
#include <cstddef>
#include <cstring>

#include "api/session.h"
#include "card/bin_table.h"
#include "card/card_acquisition.h"
#include "card/chip_branch.h"
#include "config/trace.h"
#include "tornikel.h"

namespace {

// A transaction date whose first 8 characters are all zeros stands for no date.
bool IsNoDate(const char* date) {
    return date != nullptr && std::strncmp(date, "00000000", 8) == 0;
}

// The packed record brought into the natural form.
void Unpack(const CardRequest* host, CardRequest* work) {
    CardRequestPacked p;
    std::memcpy(&p, host, sizeof p);
    std::memset(work, 0, sizeof *work);
    work->wSize = PP_CARD_REQUEST_SIZE;
    work->iTimeout = p.iTimeout;
    work->pfnAbort = p.pfnAbort;
    work->wMode = p.wMode;
    work->pszDate = p.pszDate;
    work->pszTrack1 = p.pszTrack1;
    work->pszTrack2 = p.pszTrack2;
    work->pszPan = p.pszPan;
    work->pszName = p.pszName;
    work->pszTrack1Data = p.pszTrack1Data;
    work->wCardType = p.wCardType;
    work->wCvmFlags = p.wCvmFlags;
    work->wAppCode = p.wAppCode;
    work->bAppByte = p.bAppByte;
}

// Writes the four result fields into the packed record, and nothing else of it.
void PackResults(const CardRequest* work, CardRequest* host) {
    CardRequestPacked p;
    p.wCardType = work->wCardType;
    p.wCvmFlags = work->wCvmFlags;
    p.wAppCode = work->wAppCode;
    p.bAppByte = work->bAppByte;
    const size_t first = offsetof(CardRequestPacked, wCardType);
    const size_t end = offsetof(CardRequestPacked, bAppByte) + sizeof p.bAppByte;
    std::memcpy(reinterpret_cast<uint8_t*>(host) + first, reinterpret_cast<uint8_t*>(&p) + first,
                end - first);
}

}  // namespace

// Returns 0 with the card data in the record; -6 while the session is closed; -10 when the
// configured BIN range file is invalid (nothing shown); -2 for a missing record, a wSize that is
// neither form (nothing written) or a wMode above 3; -3, -4, -21, or the failure of a PIN-pad
// call or of the chip steps. On failure the outputs are cleared.
int16_t TK_API PP_iGetCard(CardRequest* request) {
    const ExportLock lock;
    if (!SessionIsOpen()) return PP_ERR_NOT_OPEN;
    if (BinTableLoad() != PP_OK) return PP_ERR_BIN_TABLE;
    if (request == nullptr) return PP_ERR_PARAM;

    uint16_t size;
    std::memcpy(&size, request, sizeof size);
    const bool packed = CardRequestSizeIsPacked(size);
    // A record of neither form is not read beyond its size field nor written: the card wait
    // refuses it with -2 at once.
    const bool known = packed || CardRequestSizeIsNatural(size);
    CardRequest unpacked;
    CardRequest* work = request;
    if (packed) {
        Unpack(request, &unpacked);
        work = &unpacked;
    }

    TraceLine("");
    TraceLine(">>>>>>>>>>>>>>>>>> PP_iGetCard");

    const char* hostDate = known ? work->pszDate : nullptr;
    if (IsNoDate(hostDate)) work->pszDate = nullptr;

    const int16_t rc = CardAcquire(work, ChipBranch);

    if (known) {
        if (rc != PP_OK) CardRequestClearOutputs(work);
        work->pszDate = hostDate;
        if (packed) PackResults(work, request);
    }

    TraceLine("<<<<<<<<<<<<<<<<<< PP_iGetCard");
    TraceNumber(rc);
    return rc;
}

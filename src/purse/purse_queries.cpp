/*
 * Answers balance, display and card data requests from the session and application record that
 * recognition filled, without reading the card again. These requests and the invalidation first
 * need a purse kind in the session; the module identity does not. The two functions that use the
 * security module end by powering it down.
 */
#include "purse/purse_queries.h"

#include <cstring>

#include "config/purse_params.h"
#include "purse/purse_invalidate.h"
#include "purse/purse_options.h"
#include "purse/purse_session.h"
#include "sam/class01.h"
#include "sam/sam_startup.h"
#include "slot/pad.h"
#include "tornikel.h"
#include "util/convert.h"

namespace {

enum : uint16_t { SAM_INFO_FILE = 0xCC40 };
enum : uint8_t { SAM_SELECT_FILE = 0x02 };
enum : int16_t { SAM_INFO_BYTES = PP_SAM_INFO_LEN / 2 };

bool HasPurse() {
    return g_purseSession.wPurseKind != PURSE_KIND_NONE;
}

}  // namespace

int16_t PurseQueryBalance(uint32_t* balance) {
    if (!HasPurse()) return PP_ERR_NO_PURSE_CARD;
    *balance = g_purseSession.dwBalance;
    return PP_OK;
}

int16_t PurseQueryCheck(const char* text, uint32_t* balance) {
    if (!HasPurse()) return PP_ERR_NO_PURSE_CARD;
    // Either flag alone hides the balance from the display, yet the caller still receives it
    // below.
    int16_t r = g_purseApp.bOptions & (PURSE_OPT_NO_BALANCE_A | PURSE_OPT_NO_BALANCE_B)
                    ? Pad()->display(text != nullptr ? text : "")
                    : PurseShowBalance();
    if (r == PP_OK) *balance = g_purseSession.dwBalance;
    return r;
}

int16_t PurseQueryShowBalance() {
    if (!HasPurse()) return PP_ERR_NO_PURSE_CARD;
    if (g_purseApp.bOptions & PURSE_OPT_NO_SHOW) return PP_ERR_PURSE_DISABLED;
    return PurseShowBalance();
}

int16_t PurseQueryCardInfo(char* pan, char* name) {
    if (!HasPurse()) return PP_ERR_NO_PURSE_CARD;
    PurseSessionCopyPan(pan);
    // Bounded by the output's size, so a longer name is cut and the terminator still fits.
    size_t n = strnlen(g_purseSession.szName, PP_NAME_SIZE - 1);
    std::memcpy(name, g_purseSession.szName, n);
    name[n] = '\0';
    return PP_OK;
}

int16_t PurseQuerySamInfo(char* out) {
    int16_t r = SamStartup(true);
    // A failed start-up returns here without the closing SamStartup(false).
    if (r != PP_OK) return r;
    if (SamModuleKind() == SAM_KIND_INTERINDUSTRY) {
        // Kept in `r` instead of returned, so that the module is still powered down.
        r = PP_ERR_INTERNAL;
    } else {
        uint8_t info[SAM_INFO_BYTES];
        r = SamSelect(SAM_SELECT_FILE, SAM_INFO_FILE, 0, nullptr);
        if (r == PP_OK) r = SamReadBinary(0, SAM_INFO_BYTES, info);
        // Each byte gives two characters, so 8 bytes fill the 16 of the output; a failed select or
        // read leaves `out` unwritten.
        if (r == PP_OK) BytesToHex(out, info, SAM_INFO_BYTES);
    }
    SamStartup(false);
    return r;
}

int16_t PurseQueryBlackList(uint16_t* done) {
    if (!HasPurse()) return PP_ERR_NO_PURSE_CARD;
    if (!(g_purseApp.bOptions2 & PURSE_OPT2_BLACKLIST)) return PP_OK;
    SamForget();
    // Set before the attempt, so a failed invalidation also counts as tried.
    if (done != nullptr) *done = 0;
    int16_t r = PurseInvalidate();
    // Its result is dropped; the caller gets that of the invalidation.
    SamStartup(false);
    return r;
}

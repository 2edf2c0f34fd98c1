/*
 * Invalidates the purse of a purse card proper: it moves to the parent directory, loads the module
 * and sends one protected command.
 */
#include "purse/purse_invalidate.h"

#include "config/purse_params.h"
#include "purse/purse_card.h"
#include "purse/purse_keys.h"
#include "purse/purse_session.h"
#include "sam/sam_startup.h"
#include "tornikel.h"

namespace {

enum : uint16_t { kPurseFile = 0x5000 };
enum : uint8_t { kModeInvalidate = 0x00, kInsInvalidate = 0x04 };
constexpr uint32_t kInvalidateValue = 0x6E5200;

}  // namespace

int16_t PurseInvalidate() {
    if (g_purseSession.wPurseKind > PURSE_KIND_CARD) return PP_OK;
    int16_t r = PurseCardSelect(PURSE_SELECT_PARENT, 0, nullptr, nullptr);
    if (r != PP_OK) return r;
    g_purseSession.wPurseKind = PURSE_KIND_NONE;
    // The key file byte is the identifier's high byte: 0x5200 gives 52, which with mode 00 finds
    // key reference 36 in an interindustry module.
    r = PurseKeySetup(kPurseFile, static_cast<uint8_t>(g_purseApp.wAppId >> 8), kModeInvalidate,
                      PURSE_KEY_NONE);
    if (r != PP_OK) return r;
    return PurseCardCommand(PP_SLOT_SAM, SamModuleKind(), kInvalidateValue, kInsInvalidate);
}

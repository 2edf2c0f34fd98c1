// The security module's start-up and power-down, and what it tells about the module.
#include "sam/sam_startup.h"

#include <cstring>

#include "util/tlv.h"
#include "sam/interindustry.h"
#include "sam/sam_slot.h"
#include "tornikel.h"

namespace {

enum : uint16_t { kTagProprietary = 0xA5, kTagIdentification = 0xDF50 };

// An interindustry module answers reset with 15 bytes ending 83 9x 00.
enum : int16_t { kInterindustryAtrLength = 15 };

struct SamState {
    bool started;
    SamKind kind;
    uint8_t id[SAM_ID_SIZE];
};

SamState g_sam = {false, SAM_KIND_CLASS01, {0, 0}};

bool AtrTailIsInterindustry(const uint8_t* atr) {
    return atr[12] == 0x83 && (atr[13] & 0xF0) == 0x90 && atr[14] == 0x00;
}

// Selects the master file and keeps the first two bytes of DF50 inside A5 of its FCI.
int16_t ReadIdentification() {
    uint8_t fci[SAM_FCI_MAX];
    int16_t fciLength = 0;
    int16_t r = IsoSamSelect(ISO_SAM_SELECT_MF, nullptr, 0, SAM_FCI_MAX, true, &fciLength, fci);
    if (r != PP_OK) return r;

    const uint8_t* proprietary = nullptr;
    int16_t proprietaryLength = 0;
    if (!TlvFind(kTagProprietary, 0, fciLength, fci, &proprietaryLength, &proprietary)) {
        return PP_ERR_SAM_FAILURE;
    }
    const uint8_t* id = nullptr;
    int16_t idLength = 0;
    if (!TlvFind(kTagIdentification, 0, proprietaryLength, proprietary, &idLength, &id) ||
        idLength < SAM_ID_SIZE) {
        return PP_ERR_SAM_FAILURE;
    }
    std::memcpy(g_sam.id, id, SAM_ID_SIZE);
    return PP_OK;
}

int16_t Start() {
    if (g_sam.started) return PP_OK;
    if (SamSlotPower(PP_SLOT_SAM, PP_POWER_ON) != PP_OK) return PP_ERR_SAM_FAILURE;
    g_sam.started = true;
    g_sam.kind = SAM_KIND_CLASS01;
    std::memset(g_sam.id, 0, sizeof g_sam.id);

    uint8_t atr[SAM_SLOT_ATR_SIZE];
    int16_t atrLength = 0;
    const int16_t r = SamSlotAnswerToReset(PP_SLOT_SAM, &atrLength, atr);
    if (r != PP_OK) return r;
    if (atrLength != kInterindustryAtrLength) return PP_OK;

    g_sam.kind = SAM_KIND_INTERINDUSTRY;
    if (!AtrTailIsInterindustry(atr)) return PP_ERR_SAM_FAILURE;
    return ReadIdentification();
}

}  // namespace

int16_t SamStartup(bool on) {
    if (on) return Start();
    if (g_sam.started) {
        // Powering down cannot fail in a way the caller could act on: the mark goes anyway.
        SamSlotPower(PP_SLOT_SAM, PP_POWER_OFF);
        g_sam.started = false;
    }
    return PP_OK;
}

void SamForget() {
    g_sam.started = false;
}

bool SamIsStarted() {
    return g_sam.started;
}

SamKind SamModuleKind() {
    return g_sam.kind;
}

const uint8_t* SamIdentification() {
    return g_sam.id;
}

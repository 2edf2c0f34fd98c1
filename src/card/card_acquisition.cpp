// Card acquisition: the card wait, the magnetic stripe path with its BIN range checks, the
// clearing of the outputs and the kept card data.
#include "card/card_acquisition.h"

#include <cstring>

#include "card/bin_table.h"
#include "card/chip_branch.h"
#include "util/convert.h"
#include "util/track.h"
#include "platform/platform.h"
#include "slot/pad.h"
#include "util/wipe.h"

namespace {

// Track buffers as PP_iMagCardRead fills them (characters + NUL).
const int16_t kTrack2Size = PP_TRACK2_SIZE;
const int16_t kTrack1Size = PP_TRACK1_SIZE;
const int16_t kServiceCodeSize = 4;

CardKeptData s_kept;

// Copies a text into an output of the host when one is given. The source always fits: it was
// read into a buffer no larger than the host's.
void PutText(char* out, const char* text) {
    if (out != nullptr) std::strcpy(out, text);
}

// Copies at most size - 1 characters and terminates.
void CopyText(char* out, size_t size, const char* text) {
    size_t n = 0;
    for (; n + 1 < size && text[n] != '\0'; ++n) out[n] = text[n];
    out[n] = '\0';
}

// True when the text ends with the characters B, R, Z.
bool EndsWithBrz(const char* text) {
    const size_t n = std::strlen(text);
    return n >= 3 && std::memcmp(text + n - 3, "BRZ", 3) == 0;
}

// The swiped card's BIN range decides (a PAN of fewer than six digits is looked up as if zeros
// followed it). Returns 0 (accept), CARD_SWIPE_REFUSED, or -21 when the range asks for track 1 and
// there is none.
int16_t JudgeSwipe(const char* pan, const char* serviceCode, const char* track1, uint16_t mode) {
    if (mode == PP_MODE_PURSE || pan[0] == '\0') return PP_OK;
    const uint8_t flags = BinTableLookup(pan);
    if (flags & BIN_CHIP) return CARD_SWIPE_REFUSED;
    if (flags & BIN_CHIP_BY_TRACK1) {
        if (track1[0] == '\0') return PP_ERR_NO_TRACK;
        if (EndsWithBrz(track1)) return CARD_SWIPE_REFUSED;
    }
    if ((flags & BIN_CHIP_BY_SERVICE) && (serviceCode[0] == '2' || serviceCode[0] == '6')) {
        return CARD_SWIPE_REFUSED;
    }
    return PP_OK;
}

// Reads and parses the swiped card. Returns 0 with the outputs filled and the card data kept,
// CARD_SWIPE_REFUSED, or -21 (neither track, or track 1 missing where its range needs it).
int16_t ReadSwipeInto(CardRequest* r, char* track2, char* track1, char* pan, char* name) {
    const PadOps* pad = Pad();
    if (pad->magCardRead(PP_TRACK_2, kTrack2Size, track2) != PP_OK) track2[0] = '\0';
    if (pad->magCardRead(PP_TRACK_1, kTrack1Size, track1) != PP_OK) track1[0] = '\0';
    // A failed read may have left anything behind; a good one is terminated within the size.
    track2[kTrack2Size - 1] = '\0';
    track1[kTrack1Size - 1] = '\0';
    // Both tracks are here now: the held message is no longer needed.
    PadMagForget();
    if (track2[0] == '\0' && track1[0] == '\0') return PP_ERR_NO_TRACK;

    char serviceCode[kServiceCodeSize];
    // Track 2 gives the PAN and service code; track 1 the name, and whatever track 2 lacked.
    const bool track2Parsed = ParseTrack2(track2, pan, PP_PAN_SIZE, serviceCode);
    char* panFromTrack1 = pan[0] == '\0' ? pan : nullptr;
    char* serviceFromTrack1 = track2Parsed ? nullptr : serviceCode;
    ParseTrack1(track1, panFromTrack1, PP_PAN_SIZE, name, PP_NAME_SIZE, nullptr, serviceFromTrack1);

    const int16_t verdict = JudgeSwipe(pan, serviceCode, track1, r->wMode);
    if (verdict != PP_OK) return verdict;

    PutText(r->pszPan, pan);
    PutText(r->pszName, name);
    PutText(r->pszTrack1, track1);
    PutText(r->pszTrack2, track2);
    r->wCardType = PP_CARD_MAGNETIC;
    CopyText(s_kept.szPan, sizeof s_kept.szPan, pan);
    CopyText(s_kept.szName, sizeof s_kept.szName, name);
    CopyText(s_kept.szServiceCode, sizeof s_kept.szServiceCode, serviceCode);
    return PP_OK;
}

// The same, in buffers that are wiped when it returns (they held cardholder data).
int16_t ReadSwipe(CardRequest* r) {
    char track2[kTrack2Size];
    char track1[kTrack1Size];
    char pan[PP_PAN_SIZE] = "";
    char name[PP_NAME_SIZE] = "";
    const int16_t rc = ReadSwipeInto(r, track2, track1, pan, name);
    WipeSecret(track2, sizeof track2);
    WipeSecret(track1, sizeof track1);
    WipeSecret(pan, sizeof pan);
    WipeSecret(name, sizeof name);
    return rc;
}

// Discards swipes and keys the customer made before the call, then shows the prompt.
// Returns 0, or the failure of a call.
int16_t StartWait() {
    const PadOps* pad = Pad();
    int16_t rc = PP_OK;
    for (int16_t i = 0; i < PAD_STALE_INPUT_MAX && rc == PP_OK; ++i) {
        rc = pad->magCardWait(0, nullptr);
    }
    if (rc != PP_OK && rc != PP_ERR_TIMEOUT) return rc;
    // Key values and the cancel key alike are thrown away.
    rc = PP_OK;
    for (int16_t i = 0; i < PAD_STALE_INPUT_MAX && (rc >= 0 || rc == PP_ERR_CANCELLED); ++i) {
        rc = pad->waitKey(0, nullptr);
    }
    if (rc < 0 && rc != PP_ERR_CANCELLED && rc != PP_ERR_TIMEOUT) return rc;
    return pad->display(CARD_PROMPT_TEXT);
}

}  // namespace

bool CardRequestSizeIsNatural(uint16_t size) {
    return size == PP_CARD_REQUEST_SIZE || size == sizeof(CardRequest);
}

bool CardRequestSizeIsPacked(uint16_t size) {
    return size == PP_CARD_REQUEST_PACKED_SIZE || size == sizeof(CardRequestPacked);
}

void CardRequestClearOutputs(CardRequest* r) {
    char* texts[] = {r->pszTrack1, r->pszTrack2, r->pszPan, r->pszName, r->pszTrack1Data};
    for (char* text : texts) {
        if (text != nullptr) text[0] = '\0';
    }
    r->wCardType = 0;
    r->wCvmFlags = 0;
    r->wAppCode = 0;
    r->bAppByte = 0;
}

int16_t CardWait(CardRequest* r) {
    if (!CardRequestSizeIsNatural(r->wSize)) return PP_ERR_PARAM;
    CardRequestClearOutputs(r);
    if (r->wMode > PP_MODE_PURSE) return PP_ERR_PARAM;

    int16_t rc = StartWait();
    if (rc != PP_OK) return rc;

    const PadOps* pad = Pad();
    // The deadline is on the system clock in whole seconds; iTimeout 0 or less: none.
    const bool timed = r->iTimeout > 0;
    uint32_t deadline = timed ? PlatTimeSeconds() + static_cast<uint32_t>(r->iTimeout) : 0;
    for (;;) {
        rc = pad->waitKey(0, nullptr);
        if (rc == PP_ERR_CANCELLED) return rc;
        if (rc >= 0) {
            // Another key: ignored. A PIN pad that keeps reporting keys still ends at the
            // callback or the deadline.
            if (r->pfnAbort != nullptr && r->pfnAbort() != 0) return PP_ERR_CANCELLED;
            if (timed && PlatTimeSeconds() >= deadline) return PP_ERR_TIMEOUT;
            continue;
        }
        if (rc != PP_ERR_TIMEOUT) return rc;

        rc = pad->magCardWait(1, r->pfnAbort);
        if (rc == PP_OK) {
            rc = ReadSwipe(r);
            if (rc != CARD_SWIPE_REFUSED) return rc;
            pad->display(CARD_CHIP_REFUSAL_TEXT);
            if (timed) deadline = PlatTimeSeconds() + static_cast<uint32_t>(r->iTimeout);
            continue;
        }
        if (rc != PP_ERR_TIMEOUT) return rc;

        int16_t length = 0;
        uint8_t status[PP_CAP_ANSWER_MAX + 1] = {0};
        rc = pad->scGetCapabilities(PP_SLOT_CARD, PP_CAP_CARD_PRESENT, &length, status);
        if (rc != PP_OK) return rc;
        if (length >= 1 && status[0] != 0) return CARD_WAIT_CHIP_INSERTED;
        if (r->pfnAbort != nullptr && r->pfnAbort() != 0) return PP_ERR_CANCELLED;
        if (timed && PlatTimeSeconds() >= deadline) return PP_ERR_TIMEOUT;
    }
}

int16_t CardAcquire(CardRequest* r, ChipBranchFn chipBranch) {
    int16_t rc = CardWait(r);
    bool endedInWait = true;
    while (rc == CARD_WAIT_CHIP_INSERTED) {
        rc = chipBranch(r);
        endedInWait = false;
        if (rc == CHIP_SWIPE_INSTEAD) {
            rc = CardWait(r);
            endedInWait = true;
        }
    }
    if (endedInWait) Pad()->display("");
    return rc;
}

CardKeptData* CardKept() {
    return &s_kept;
}

void CardKeptWipe() {
    WipeSecret(&s_kept, sizeof s_kept);
}

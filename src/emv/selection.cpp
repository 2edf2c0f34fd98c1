// Application selection: the payment system directory with its nested directories, the list of
// table entries with partial names and next occurrence, the candidates and the customer's choice.
// See EMV 4.4 Book 1, 12.3.
#include "emv/selection.h"

#include <cstdio>
#include <cstring>

#include "emv/app_menu.h"
#include "emv/card_commands.h"
#include "emv/selection_pad.h"
#include "slot/internal_codes.h"
#include "util/convert.h"
#include "util/tlv.h"

namespace {

// A hostile card can name directories that name each other, or itself. Directories are followed
// to this many levels below the payment system directory; one further down is not selected and
// adds nothing, as a directory that cannot be selected, and the walk goes on.
const int kDirectoryDepthMax = 4;
// Directory records are read from record 1 up to record 255 at most (the record number is one
// byte and never wraps to 0).
const int kDirectoryRecordMax = 255;
// A card that keeps answering a next-occurrence selection could hold the selection for ever:
// after this many next-occurrence selections of one table entry the next entry is tried.
const int kNextOccurrenceMax = 16;

const uint8_t kSelectFirst = 0x00;
const uint8_t kSelectNext = 0x02;
const uint8_t kSfiMin = 1;
const uint8_t kSfiMax = 10;

const uint16_t kTagAdfName = 0x4F;
const uint16_t kTagLabel = 0x50;
const uint16_t kTagApplicationTemplate = 0x61;
const uint16_t kTagDfName = 0x84;
const uint16_t kTagPriority = 0x87;
const uint16_t kTagSfi = 0x88;
const uint16_t kTagDdfName = 0x9D;
const uint16_t kTagFciProprietary = 0xA5;

const int16_t kNoEntry = -1;  // no table entry matches

const char kSwipeFormat[] = "Chip %-11.11s\rPasse o cartao";
const int16_t kSwipeRemoveSeconds = 2;

struct Candidate {
    uint8_t abAid[SELECTION_AID_MAX];
    uint8_t bAidLen;
    uint8_t bTableIndex;
};

struct Walk {
    const SelectionTable* table;
    uint16_t mode;
    int16_t count;
    Candidate candidates[MENU_ENTRIES_MAX];
    MenuEntry menu[MENU_ENTRIES_MAX];
};

bool IsCardStatus(int16_t rc) {
    return rc <= PP_ERR_CARD_STATUS;
}

bool Full(const Walk* w) {
    return w->count >= MENU_ENTRIES_MAX;
}

// An object that must be there: 0 found; -48 absent; -47 broken coding.
int16_t FindRequired(uint16_t tag, int16_t length, const uint8_t* data, int16_t* valueLength,
                     const uint8_t** value) {
    if (TlvFind(tag, 0, length, data, valueLength, value)) return PP_OK;
    return *valueLength < 0 ? PP_ERR_CARD_CODING : PP_ERR_CARD_DATA;
}

// An optional object: 1 found, 0 absent, -47 broken coding.
int16_t FindOptional(uint16_t tag, int16_t length, const uint8_t* data, int16_t* valueLength,
                     const uint8_t** value) {
    if (TlvFind(tag, 0, length, data, valueLength, value)) return 1;
    return *valueLength < 0 ? PP_ERR_CARD_CODING : 0;
}

// Adds a candidate named `aid` for table entry `index`; label and priority come from `source`
// (an application template or the FCI's proprietary template) when the card gives usable ones.
// Returns 0 or -47.
int16_t AddCandidate(Walk* w, const uint8_t* aid, int16_t aidLength, int16_t index,
                     int16_t sourceLength, const uint8_t* source) {
    const SelectionApp* app = &w->table->aApps[index];
    Candidate* c = &w->candidates[w->count];
    MenuEntry* m = &w->menu[w->count];

    int16_t n = 0;
    const uint8_t* v = nullptr;
    int16_t rc = FindOptional(kTagLabel, sourceLength, source, &n, &v);
    if (rc < 0) return rc;
    if (rc == 1 && n >= 1 && n < MENU_LABEL_SIZE && IsPrintable(v, n)) {
        std::memcpy(m->szLabel, v, static_cast<size_t>(n));
        m->szLabel[n] = '\0';
    } else {
        std::snprintf(m->szLabel, sizeof m->szLabel, "%s", app->szLabel);
    }

    rc = FindOptional(kTagPriority, sourceLength, source, &n, &v);
    if (rc < 0) return rc;
    // The cardholder-confirmation bit (0x80) is not kept.
    m->wPriority = MENU_PRIORITY_NONE;
    if (rc == 1 && n == 1 && (v[0] & 0x0F) != 0) m->wPriority = v[0] & 0x0F;
    m->bNumber = static_cast<uint8_t>(w->count);

    std::memcpy(c->abAid, aid, static_cast<size_t>(aidLength));
    c->bAidLen = static_cast<uint8_t>(aidLength);
    c->bTableIndex = static_cast<uint8_t>(index);
    ++w->count;
    return PP_OK;
}

// The first table entry, in table order, whose AID begins the ADF name and whose kind the mode
// allows; kNoEntry when none.
int16_t MatchTable(const Walk* w, const uint8_t* adf, int16_t adfLength) {
    for (uint16_t i = 0; i < w->table->wCount && i < SELECTION_TABLE_MAX; ++i) {
        const SelectionApp* app = &w->table->aApps[i];
        if (app->bAidLen > adfLength || !SelectionKindAllowed(app, w->mode)) continue;
        if (std::memcmp(app->abAid, adf, app->bAidLen) == 0) return static_cast<int16_t>(i);
    }
    return kNoEntry;
}

int16_t WalkDirectory(Walk* w, const uint8_t* name, int16_t nameLength, int depth, bool* noPse);

// One application template of a directory record. Returns 0 or a code.
int16_t TakeTemplate(Walk* w, int16_t length, const uint8_t* entry, int depth) {
    int16_t n = 0;
    const uint8_t* v = nullptr;
    int16_t rc = FindOptional(kTagDdfName, length, entry, &n, &v);
    if (rc < 0) return rc;
    if (rc == 1) {
        if (depth >= kDirectoryDepthMax) return PP_OK;  // too deep: adds nothing
        bool unused = false;
        return WalkDirectory(w, v, n, depth + 1, &unused);
    }
    rc = FindOptional(kTagAdfName, length, entry, &n, &v);
    if (rc < 0) return rc;
    if (rc == 0 || n < SELECTION_AID_MIN || n > SELECTION_AID_MAX) return PP_OK;
    const int16_t index = MatchTable(w, v, n);
    if (index < 0) return PP_OK;
    return AddCandidate(w, v, n, index, length, entry);
}

// Selects directory `name` (depth 0: the payment system directory) and adds the candidates of
// its records, following the directories it names. *noPse is set (depth 0 only) when the card
// has no usable directory and the list method is to run. Returns 0 or a code.
int16_t WalkDirectory(Walk* w, const uint8_t* name, int16_t nameLength, int depth, bool* noPse) {
    uint8_t fci[SELECTION_FCI_MAX];
    int16_t fciLength = 0;
    int16_t rc = CardSelect(kSelectFirst, name, nameLength, sizeof fci, true, &fciLength, fci);
    if (IsCardStatus(rc)) {
        *noPse = depth == 0;
        return PP_OK;  // below the top this directory adds nothing
    }
    if (rc != PP_OK) return rc;

    int16_t n = 0;
    const uint8_t* v = nullptr;
    rc = FindRequired(kTagDfName, fciLength, fci, &n, &v);
    if (rc != PP_OK) return rc;
    if (n < nameLength || std::memcmp(v, name, static_cast<size_t>(nameLength)) != 0) {
        return PP_ERR_CARD_DATA;
    }
    int16_t a5Length = 0;
    const uint8_t* a5 = nullptr;
    rc = FindRequired(kTagFciProprietary, fciLength, fci, &a5Length, &a5);
    if (rc != PP_OK) return rc;
    rc = FindRequired(kTagSfi, a5Length, a5, &n, &v);
    if (rc != PP_OK) return rc;
    if (n != 1 || v[0] < kSfiMin || v[0] > kSfiMax) return PP_ERR_CARD_DATA;
    const uint8_t sfi = v[0];

    for (int record = 1; record <= kDirectoryRecordMax && !Full(w); ++record) {
        uint8_t data[SELECTION_FCI_MAX];
        int16_t length = 0;
        rc = CardReadRecord(sfi, static_cast<uint8_t>(record), sizeof data, true, &length, data);
        if (rc == PP_ERR_RECORD_NOT_FOUND) {
            if (record == 1) *noPse = depth == 0;
            return PP_OK;  // record 1: no directory to read; later: the directory is finished
        }
        if (IsCardStatus(rc)) return PP_ERR_CARD_CODING;
        if (rc != PP_OK) return rc;
        for (int16_t k = 0; !Full(w); ++k) {
            int16_t entryLength = 0;
            const uint8_t* entry = nullptr;
            if (!TlvFind(kTagApplicationTemplate, k, length, data, &entryLength, &entry)) {
                if (entryLength < 0) return PP_ERR_CARD_CODING;
                break;  // next record
            }
            rc = TakeTemplate(w, entryLength, entry, depth);
            if (rc != PP_OK) return rc;
        }
    }
    return PP_OK;
}

// Selects one table entry by its AID, with next occurrence while the card names longer
// applications. Returns 0 or a code.
int16_t ListEntry(Walk* w, int16_t index) {
    const SelectionApp* app = &w->table->aApps[index];
    uint8_t p2 = kSelectFirst;
    for (int next = 0; next <= kNextOccurrenceMax && !Full(w); ++next) {
        uint8_t fci[SELECTION_FCI_MAX];
        int16_t fciLength = 0;
        int16_t rc = CardSelect(p2, app->abAid, app->bAidLen, sizeof fci, true, &fciLength, fci);
        const bool blocked = rc == PP_ERR_FILE_INVALIDATED;
        if (rc != PP_OK && !blocked) return IsCardStatus(rc) ? PP_OK : rc;
        p2 = kSelectNext;

        int16_t n = 0;
        const uint8_t* dfName = nullptr;
        rc = FindOptional(kTagDfName, fciLength, fci, &n, &dfName);
        if (rc < 0) return rc;
        if (rc == 0) continue;  // no DF name: ask for the next occurrence
        // A DF name no longer than the entry's AID names the application itself, not one of a
        // family; one longer than 16 bytes is no AID (and never becomes a candidate).
        const bool more = n > app->bAidLen && n <= SELECTION_AID_MAX;
        if (!blocked && n <= SELECTION_AID_MAX) {
            int16_t a5Length = 0;
            const uint8_t* a5 = nullptr;
            rc = FindOptional(kTagFciProprietary, fciLength, fci, &a5Length, &a5);
            if (rc < 0) return rc;
            if (rc == 1) {
                rc = AddCandidate(w, dfName, n, index, a5Length, a5);
                if (rc != PP_OK) return rc;
            }
        }
        if (!more) break;
    }
    return PP_OK;
}

// The list method: every table entry that the mode allows, in table order.
int16_t WalkList(Walk* w) {
    for (uint16_t i = 0; i < w->table->wCount && i < SELECTION_TABLE_MAX && !Full(w); ++i) {
        if (!SelectionKindAllowed(&w->table->aApps[i], w->mode)) continue;
        const int16_t rc = ListEntry(w, static_cast<int16_t>(i));
        if (rc != PP_OK) return rc;
    }
    return PP_OK;
}

}  // namespace

bool SelectionKindAllowed(const SelectionApp* app, uint16_t mode) {
    switch (app->bKind) {
        case SELECTION_KIND_CREDIT:
            return mode == PP_MODE_ANY || mode == PP_MODE_CREDIT;
        case SELECTION_KIND_DEBIT:
            return mode == PP_MODE_ANY || mode == PP_MODE_DEBIT;
        default:
            // A terminal entry of another kind is never matched, whatever its byte.
            return app->bKind < SELECTION_PURSE_KINDS && app->bPurseRecord != 0 &&
                   (mode == PP_MODE_ANY || mode == PP_MODE_PURSE);
    }
}

int16_t SelectApplication(const SelectionTable* table, const CardRequest* request,
                          SelectionChoice* choice) {
    choice->iAidLength = 0;
    choice->iTableIndex = -1;
    Walk w{};
    w.table = table;
    w.mode = request->wMode;

    bool noPse = false;
    const char* pse = SELECTION_PSE_NAME;
    int16_t rc = WalkDirectory(&w, reinterpret_cast<const uint8_t*>(pse),
                               static_cast<int16_t>(std::strlen(pse)), 0, &noPse);
    if (rc == PP_OK && noPse) rc = WalkList(&w);
    if (rc != PP_OK) return rc;
    if (w.count == 0) return PP_ERR_NO_APPLICATION;

    uint8_t chosen = 0;
    rc = AppMenu(w.menu, w.count, request->iTimeout, request->pfnAbort, &chosen);
    if (rc != PP_OK) return rc;
    if (chosen >= w.count) return PP_ERR_INTERNAL;
    const Candidate* c = &w.candidates[chosen];
    const SelectionApp* app = &table->aApps[c->bTableIndex];
    if (app->bSwipe != 0) {
        char text[40];
        std::snprintf(text, sizeof text, kSwipeFormat, app->szLabel);
        // The customer takes the card out; whatever the wait reports, the card wait follows.
        SelectionPadRemoveCard(text, kSwipeRemoveSeconds);
        return CHIP_SWIPE_INSTEAD;
    }
    std::memcpy(choice->abAid, c->abAid, c->bAidLen);
    choice->iAidLength = c->bAidLen;
    choice->iTableIndex = c->bTableIndex;
    return PP_OK;
}

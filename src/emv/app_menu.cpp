// The application menu: one entry is taken at once; several are offered one per screen, by
// priority, and chosen with the confirm key.
#include "emv/app_menu.h"

#include <cstdio>

#include "emv/selection_pad.h"
#include "slot/pad.h"

namespace {

const char kFirstV2[] = "   ";
const char kBackV2[] = " \x7F ";
const char kMoreV2[] = " ~ ";
const char kLastV2[] = "   ";
const char kFirstPlain[] = "   ";
const char kBackPlain[] =
    "\x7F"
    "F2";
const char kMorePlain[] = "~F3";
const char kLastPlain[] = "   ";

// Enough for either screen: two lines of 16 characters, the line break and the zero.
const int kScreenSize = 40;

int16_t ShowEntry(const MenuEntry* e, uint8_t style, bool first, bool last) {
    char text[kScreenSize];
    if (style == MENU_STYLE_V2) {
        std::snprintf(text, sizeof text, MENU_V2_FORMAT, e->szLabel, first ? kFirstV2 : kBackV2,
                      last ? kLastV2 : kMoreV2);
    } else {
        std::snprintf(text, sizeof text, MENU_PLAIN_FORMAT, first ? kFirstPlain : kBackPlain,
                      e->szLabel, last ? kLastPlain : kMorePlain);
    }
    return SelectionPadDisplay(text);
}

int16_t ShowLabel(const char* format, const MenuEntry* e) {
    char text[kScreenSize];
    std::snprintf(text, sizeof text, format, e->szLabel);
    return SelectionPadDisplay(text);
}

// Order of the entries by priority, smallest first; equal priorities keep their list order.
void SortByPriority(const MenuEntry* entries, int16_t count, int16_t* order) {
    for (int16_t i = 0; i < count; ++i) {
        int16_t j = i;
        while (j > 0 && entries[order[j - 1]].wPriority > entries[i].wPriority) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = i;
    }
}

}  // namespace

int16_t AppMenu(const MenuEntry* entries, int16_t count, int16_t timeout, PP_ABORT_FN abort,
                uint8_t* chosen) {
    if (count < 1 || count > MENU_ENTRIES_MAX) return PP_ERR_PARAM;
    if (count == 1) {
        *chosen = entries[0].bNumber;
        return ShowLabel(MENU_SINGLE_FORMAT, &entries[0]);
    }

    const int16_t limit = timeout > MENU_TIME_LIMIT_MAX ? int16_t{MENU_TIME_LIMIT_MAX} : timeout;
    for (int16_t i = 0; i < PAD_STALE_INPUT_MAX && SelectionPadWaitKey(0, nullptr) >= 0; ++i) {
        // Keys pressed before the menu are thrown away.
    }

    int16_t order[MENU_ENTRIES_MAX];
    SortByPriority(entries, count, order);
    const uint8_t style = SelectionPadIsV2() != 0 ? MENU_STYLE_V2 : MENU_STYLE_PLAIN;

    int16_t pos = 0;
    for (;;) {
        const MenuEntry* e = &entries[order[pos]];
        int16_t rc = ShowEntry(e, style, pos == 0, pos == count - 1);
        if (rc != PP_OK) return rc;

        int16_t waited = 0;
        int16_t key;
        for (;;) {
            key = SelectionPadWaitKey(MENU_KEY_WAIT_SECONDS, abort);
            if (key != PP_ERR_TIMEOUT) break;
            waited = static_cast<int16_t>(waited + MENU_KEY_WAIT_SECONDS);
            if (limit > 0 && waited >= limit) return PP_ERR_TIMEOUT;
        }
        if (key < 0) return key;

        if (key == PP_KEY_CONFIRM) {
            *chosen = e->bNumber;
            return ShowLabel(MENU_CHOSEN_FORMAT, e);
        }
        const bool back = key == PP_KEY_F2 || (style == MENU_STYLE_V2 && key == PP_KEY_F1);
        if (back && pos > 0) --pos;
        if (key == PP_KEY_F3 && pos < count - 1) ++pos;
    }
}

// The application menu on the PIN pad: the customer chooses one of the candidate applications
// of a chip card. Application selection and the purse card recognition both use it, with menu
// entries of the one form below.
#pragma once

#include <cstdint>

#include "tornikel.h"

enum : int16_t {
    MENU_ENTRIES_MAX = 6,       // candidates offered at most
    MENU_LABEL_SIZE = 17,       // 16 characters and a terminating zero
    MENU_PRIORITY_NONE = 256,   // an entry without a usable priority: after all others
    MENU_TIME_LIMIT_MAX = 99,   // seconds
    MENU_KEY_WAIT_SECONDS = 2,  // each key wait of the menu
};

// Menu styles: 1 on a second-generation (V2) PIN pad, 0 otherwise.
enum : uint8_t { MENU_STYLE_PLAIN = 0, MENU_STYLE_V2 = 1 };

// One entry of the menu: label, candidate number, priority (1 to 15 from the card, or 256).
struct MenuEntry {
    char szLabel[MENU_LABEL_SIZE];
    uint8_t bNumber;
    uint16_t wPriority;
};

// Texts of the menu.
#define MENU_SINGLE_FORMAT "Disponivel:\r%-16.16s"
#define MENU_CHOSEN_FORMAT "Selecionado:\r%-16.16s"
#define MENU_V2_FORMAT "%-16.16s\r%sSelecionar%s"
#define MENU_PLAIN_FORMAT "Selecione:   %s\r%-13.13s%s"

// Lets the customer choose among `count` entries (1 to MENU_ENTRIES_MAX) in the menu style of
// the PIN pad in session.
//
// One entry is chosen without asking: "Disponivel:" and its label are shown. Otherwise the keys
// pressed before are thrown away, the entries are offered by priority (smallest first, equal
// priorities in list order), one per screen, with the confirm key choosing (then "Selecionado:"
// and the label are shown), function key B (and A in style 1) going back and C going on. Each
// key wait lasts 2 seconds and counts 2 seconds against the time-out (capped at 99 seconds; 0 or
// less: no limit); every screen shown starts the count again.
//
// *chosen receives the candidate number of the chosen entry. Returns the result of the last
// display (0 when shown); -3 when the time limit passed; -4 for the cancel key or the abort
// callback; -2 for a count outside 1 to MENU_ENTRIES_MAX; or another key wait or display error.
int16_t AppMenu(const MenuEntry* entries, int16_t count, int16_t timeout, PP_ABORT_FN abort,
                uint8_t* chosen);

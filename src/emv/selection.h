// EMV application selection: the working application table of a card (the terminal's table
// and the chip purse applications that the purse parameters announce), the candidate list built
// from the card's payment system directory or, without one, by selecting each table entry in
// turn (partial names with next occurrence), and the customer's choice in the application menu.
// See EMV 4.4 Book 1, 12.
#pragma once

#include <cstdint>

#include "config/purse_params.h"
#include "tornikel.h"

enum : int16_t {
    SELECTION_TABLE_MAX = 10,    // working table entries
    SELECTION_AID_MAX = 16,      // AID and DF name bytes a candidate holds
    SELECTION_AID_MIN = 5,       // shortest ADF name taken from a directory
    SELECTION_FCI_MAX = 100,     // FCI and directory record bytes accepted
    SELECTION_LABEL_SIZE = 17,   // 16 characters and a terminating zero
    SELECTION_PURSE_KINDS = 16,  // purse kinds 0 to 15: the position in the purse list
};

// Kind of a working table entry: 'C' credit, 'D' debit, or 0 to 15 for a chip purse
// application (its position in the purse application list).
enum : uint8_t { SELECTION_KIND_CREDIT = 'C', SELECTION_KIND_DEBIT = 'D' };

// Payment system directory name.
#define SELECTION_PSE_NAME "1PAY.SYS.DDF01"

// One entry of the working table.
struct SelectionApp {
    uint8_t bKind;
    uint8_t abAid[SELECTION_AID_MAX];
    uint8_t bAidLen;
    char szLabel[SELECTION_LABEL_SIZE];
    uint8_t bSwipe;        // 1: to be read from the magnetic stripe instead of the chip
    uint8_t bPurseRecord;  // purse kinds: the number of its 'N' record; 0 for the terminal's
};

struct SelectionTable {
    uint16_t wCount;
    SelectionApp aApps[SELECTION_TABLE_MAX];
    // The operator record read for the purse applications (empty when none was read); the chip
    // purse application works with it.
    char szOperator[PURSE_OPERATOR_MAX + 1];
};

// The application the customer chose.
struct SelectionChoice {
    uint8_t abAid[SELECTION_AID_MAX];  // as the card names it
    int16_t iAidLength;
    int16_t iTableIndex;  // its working table entry
};

// True when the card request's mode allows the kind: credit in modes 0 and 1, debit in 0 and 2,
// purse kinds in 0 and 3 (only for entries that came from the purse list). Other kinds never.
bool SelectionKindAllowed(const SelectionApp* app, uint16_t mode);

// Fills the working table: the terminal's application table, then, when the purse library is in
// currency mode and `mode` is 0 or 3, the chip purse applications of the purse application list
// whose record has the AID form and the operator's currency (up to SELECTION_TABLE_MAX entries;
// records that cannot be read or parsed are passed over; without a list none is added).
// Returns 0, or the failure of the operator record's read.
int16_t SelectionBuildTable(uint16_t mode, SelectionTable* table);

// Reads the purse application record of a purse kind entry again and parses it into the purse
// application record in use. Returns 0, or the read's or the parse's failure.
int16_t SelectionLoadPurseApp(const SelectionApp* app);

// Builds the candidate list of the powered card and lets the customer choose (the request's
// iTimeout and pfnAbort serve the menu). Tries the payment system directory; a card without one
// (a card status to its selection, or to its first record) is asked for each table entry in
// turn. Returns 0 with *choice filled; -90 when the chosen entry is marked for the magnetic
// stripe (the customer has been asked to swipe and the card is out); -49 when no application
// is a candidate; -48 or -47 for a directory that is not usable; -46 when the card refuses the
// first selection; -7 for an FCI or record above 100 bytes; the menu's -3 and -4; or another
// code of the card commands or the PIN pad.
int16_t SelectApplication(const SelectionTable* table, const CardRequest* request,
                          SelectionChoice* choice);

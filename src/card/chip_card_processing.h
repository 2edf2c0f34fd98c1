// EMV card processing of a chip card that is not a purse card proper: the working application
// table, application selection with the customer's choice, and then, by the chosen
// application's kind, the EMV transaction flow (credit, debit) or the chip purse application.
//
// It lives with the chip branch because it orders steps of two subsystems: the EMV steps and
// the chip purse application of the purse steps, which do not know each other.
#pragma once

#include <cstdint>

#include "tornikel.h"

// Processes the powered card. Sets wCvmFlags to 0 first; after the choice wAppCode (AID bytes 6
// and 7, 0 for a shorter AID), then for credit and debit wMode 1 or 2 and wCardType 3, for a
// purse application wCardType 4 and wMode 3.
// Returns the result of the EMV transaction flow or the chip purse application; -90 when the
// chosen application is to be swiped instead (the card wait runs again); the failure of the
// operator record's read, of the purse application record's read or parse, or of the
// application selection; -7 for a chosen entry of an unknown kind.
int16_t EmvCardProcessing(CardRequest* request);

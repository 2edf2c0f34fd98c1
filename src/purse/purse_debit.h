// PP_iMPDebit: the purse debit of the purse session left by the last PP_iGetCard, on a purse
// card proper or a chip purse application, with the customer's confirmation and PIN, the
// security module's protected debit command and the card's log entry.
//
// Every attempt that gets past the host's confirmation ends the purse session, whatever
// comes of it.
#pragma once

#include <cstdint>

#include "tornikel.h"

// True for a wSize naming the debit request: 32, or its size as this platform compiles it
// (48 on 64-bit Linux).
bool PurseDebitSizeOk(uint16_t size);

// Fills pOutput with spaces (PP_DEBIT_OUTPUT_SIZE bytes, PP_DEBIT_OUTPUT_SIZE_CURRENCY in the
// parameter library's currency mode) and sets wLogStatus and wReceipt to 0. Returns true in
// currency mode (the size of the host's buffer, kept for the whole debit).
bool PurseDebitClearOutputs(PurseDebitRequest* request);

// True while a purse is in the purse session.
bool PurseDebitHasPurse();

// True for an amount other than 0 and a transaction date and time of 14 digits.
bool PurseDebitInputOk(const PurseDebitRequest* request);

// The debit proper, once the export's checks have passed (record, purse, amount, open
// session). Returns 0 when the purse was debited; -106 debits switched off by the option
// flags; -108 amount above the balance; a key value other than confirm at the confirmation;
// the display's code; otherwise the code of the purse card or chip purse debit.
int16_t PurseDebit(PurseDebitRequest* request, bool currencyMode);

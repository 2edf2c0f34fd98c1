// The two purse kinds' debits behind PP_iMPDebit (purse/purse_debit.h), each from the end of
// the customer's confirmation to the debit output record.
#pragma once

#include <cstdint>

#include "tornikel.h"

// Debit of a purse card proper: purse file, key file and mode by the TKR setting and the PIN
// rules of the purse application record; key mask and purse file selected and checked; PIN;
// module set up; the protected UPDATE BINARY (the debit); proof; card log entry; the new
// balance and the output record. Closes the purse session first.
// Returns 0 once the UPDATE BINARY was taken (wLogStatus then tells about proof and log
// entry); -111 purse key file or purse file not found or of the wrong form; -110 purse
// expired; -109 amount above the card's balance; -41 PIN blocked (the purse invalidated when
// the parameters say so); -7 no key reference; codes of the PIN entry, the module and the card.
int16_t PurseCardDebit(PurseDebitRequest* request, bool currencyMode);

// Debit of a chip purse application: balance and expiry read from the card, PIN, module set
// up with the debit key, the card's counter, and the appended log record (the debit).
// Returns 0 once the record was taken (wLogStatus 3 when the card gave no 8-byte answer);
// -48 E5, C4, 5F24 or 5F32 missing or malformed; -109 amount above the card's balance (also
// the card's 96 02); -108 the card's 96 03; -110 expired; -47 counter refused or malformed,
// or any other answer to the record; codes of the PIN, the module and the card.
int16_t ChipPurseDebit(PurseDebitRequest* request);

// Processing restrictions: application version, expiration and effective dates and the
// application usage control of the card against this terminal. See EMV 4.4 Book 3, 10.4.
#pragma once

#include <cstdint>

// Checks, each only when its object is in the EMV data store: 9F08 against the terminal's
// version (TVR 2 0x80); 5F24 against the transaction date (TVR 2 0x40); 5F25 against it (TVR 2
// 0x20); 9F07 against a non-ATM terminal and the country relation (TVR 2 0x10). Each finding is
// traced with a "*** " line. The date checks need `date` ("YYYYMMDD", or null: not made).
// Returns 0, or -48 for an object of the wrong length or a date that is not a valid YYMMDD.
int16_t EmvProcessingRestrictions(const char* date);

// The chip purse application of an EMV-style card, chosen in application selection: its
// selection answer checked against the purse parameters and kept in the EMV data store, its
// cardholder record, the card authentication with the security module when the card asks for
// it, and the purse session (kind 2).
#pragma once

#include <cstdint>

#include "tornikel.h"

// Runs the chip purse application `aid` (aidLength bytes) for the card request. The purse
// application record in use is the one selection parsed for the chosen entry.
// Returns 0 with the purse session open and pszTrack2, pszPan (at most 19 digits of the card
// number) and pszName filled; -46 the card refused the selection (62 83 included); -47 another
// card status or a malformed card answer; -48 purse data missing or malformed; -50 product not
// accepted; -105 currency or exponent differ (VerifyExp on); -44 expired, -52 not yet effective
// (VerifyExp on, date given); -42, -60 from the security module; or a code of the card command
// layer, the purse library or the module start-up. `operatorRecord` is the operator record that
// application selection read for the purse applications; null or empty: it is read here.
int16_t PurseChipApplication(CardRequest* request, const uint8_t* aid, int16_t aidLength,
                             const char* operatorRecord);

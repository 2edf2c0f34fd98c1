// Cardholder verification: the card's CVM List processed against this terminal, which offers
// plaintext offline PIN (verified by the card through the PIN pad), online PIN, signature and
// no CVM. See EMV 4.4 Book 3, 10.5.
#pragma once

#include <cstdint>

#include "tornikel.h"

// Runs CVM List processing, then adds the CVM Results as 9F34 and traces them ("CVM Results").
// Sets the TVR byte 3 and TSI byte 1 bits of the outcome and ORs PP_CVM_OFFLINE_PIN,
// PP_CVM_ONLINE_PIN and PP_CVM_SIGNATURE into *cvmFlags. `timeout` and `abort` go to the PIN
// entry. Returns 0; -48 for a CVM List shorter than 10 bytes or of odd length; a failure of the
// offline PIN other than -182, -183 and -4 (which make the rule fail); or the add's code.
int16_t EmvCardholderVerification(int16_t timeout, PP_ABORT_FN abort, uint16_t* cvmFlags);

// Purse card recognition of the powered customer card: a purse card proper is identified,
// authenticated with the security module and its purse put in the purse session.
#pragma once

#include <cstdint>

#include "tornikel.h"

// Returns 0 with the record filled, -45 (CHIP_NOT_PURSE_CARD) when the card is not a purse card
// proper (its answer bytes are fewer than 6, or byte 1's low nibble is not 1, byte 4 not 03, or
// byte 5 has bit 0x01), -41 when the status word of bytes 5 and 6 tells a blocked PIN, -46 for
// the status 62 84, -47 for another status whose high nibble is not 9, or a failure code of the
// answer-bytes request. Until the purse is built in, a card that passes these tests gives -8.
int16_t PurseRecognize(CardRequest* request);

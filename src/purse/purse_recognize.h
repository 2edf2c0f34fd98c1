// Purse card recognition of the powered customer card: a purse card proper is identified,
// authenticated with the security module and its purse put in the purse session.
#pragma once

#include <cstdint>

#include "tornikel.h"

// Returns 0 with the record filled, -45 (CHIP_NOT_PURSE_CARD) when the card is not a purse card
// proper, or a failure code. Until the purse is built in every card is not a purse card.
int16_t PurseRecognize(CardRequest* request);

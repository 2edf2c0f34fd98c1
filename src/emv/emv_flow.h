// The EMV processing of the chip branch: application selection, then the transaction flow of
// the chosen application (or the chip purse application).
#pragma once

#include <cstdint>

#include "tornikel.h"

// Runs on the powered customer card. Returns 0 with the record filled, -90
// (CHIP_SWIPE_INSTEAD) when the customer was asked to swipe the card instead, or a failure
// code. Until the flow is built in: -8 (PP_ERR_NOT_SUPPORTED).
int16_t EmvProcessing(CardRequest* request);

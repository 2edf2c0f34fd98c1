// The EMV transaction flow of a credit or debit application: terminal data, application data,
// offline data authentication, processing restrictions, cardholder verification, terminal action
// analysis, the first GENERATE AC and the card data handed to the host.
#pragma once

#include <cstdint>

#include "tornikel.h"

// Runs the flow for the application `aid` (aidLength bytes) chosen by application selection.
// Returns 0 when the card data has been returned in `request`, or a negative code.
int16_t EmvTransaction(CardRequest* request, const uint8_t* aid, int16_t aidLength);

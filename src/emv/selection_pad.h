// What application selection and its menu ask of the PIN pad: showing a text, waiting for a key,
// waiting for the customer to take the card out, and the menu style of the PIN pad in session.
// Each returns the host's code as the corresponding export gives it.
#pragma once

#include <cstdint>

#include "tornikel.h"

// Shows a two-line text. Returns 0 or the display's error.
int16_t SelectionPadDisplay(const char* text);
// Waits up to `seconds` for a key (0: a poll). Returns the key value (0 confirm, 1 to 3
// function keys, 8 clear, 48 to 57 digits), -3 when no key came, -4 for the cancel key or the
// abort callback, or another error.
int16_t SelectionPadWaitKey(int16_t seconds, PP_ABORT_FN abort);
// Shows `text` for `seconds` without a card; with the card in the slot, powers it off and shows
// the text and "RETIRE O CARTAO" in turn until the card is out. Returns the last display's
// result or the failure of a presence request.
int16_t SelectionPadRemoveCard(const char* text, int16_t seconds);
// 1 on a second-generation (V2) PIN pad, 0 otherwise.
uint8_t SelectionPadIsV2();

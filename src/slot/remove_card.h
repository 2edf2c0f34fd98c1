// Waiting for the customer to take the card out of the customer card slot.
#pragma once

#include <cstdint>

// Returns -2 for seconds outside 1 to 30. Without a card: shows the text (when one is given)
// for the seconds, then clears the display. With a card: powers it off and alternates the
// text and "RETIRE O CARTAO" until the card is out, then clears the display. The result is
// that of the last display, or the first failing presence request or power-off.
int16_t SlotRemoveCard(const char* text, int16_t seconds);

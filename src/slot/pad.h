// The PIN pad as the card steps use it: display, keys, typed text, the magnetic reader and the
// card slots, each call giving the host's codes and key values exactly as the export of the
// same job does (without the open guard, which the exports apply).
//
// The card steps call them through a table (Pad()) that a test can replace, like the serial
// and clock tables of the platform layer; by default it holds the functions below.
#pragma once

#include <cstdint>

#include "link/abort.h"

// Shows a two-line text (a carriage return separates the lines). Returns 0 or a host code.
int16_t PadDisplay(const char* text);

// Waits up to `timeout` seconds for one key. Returns the key value (digits as their character
// code, PP_KEY_*), -3 time-out (at once for a time-out of 0 on a PIN pad that cannot be polled,
// that is any model but 'C'), -4 cancelled at the PIN pad or by the callback, or a host code.
int16_t PadWaitKey(int16_t timeout, LinkAbortFn abort);

// Lets the customer type up to maxLength characters into output (maxLength + 1 bytes, at most
// 49 characters), echoed or hidden; the display is cleared afterwards whatever the result.
// output is the empty text first and again on any error. Returns 0 or a host code.
int16_t PadGetString(const char* prompt, int16_t maxLength, int16_t timeout, int32_t hidden,
                     LinkAbortFn abort, char* output);

// Detaches the card slots (which switches the magnetic reader back on), then waits `timeout`
// seconds for a swipe. Returns 0 when a card was swiped; -3 time-out; -4 cancelled; -14
// another message arrived; or a host code.
int16_t PadMagWait(int16_t timeout, LinkAbortFn abort);

// Copies track 1 or 2 of the swiped card into output (size bytes). output is the empty text
// first (when size leaves room) and again on any error. Returns 0; -2, -8, -21, -12.
int16_t PadMagRead(int16_t track, int16_t size, char* output);

// Wipes the held card-swipe message once its tracks have been read (it holds cardholder
// data): no track can be read again until the next swipe.
void PadMagForget();

// Inputs thrown away before a question or a wait (keys pressed, cards swiped before it): more
// than the PIN pad's buffers hold, and the end for a PIN pad that never stops reporting one (a
// stuck key, a noisy line).
enum : int16_t { PAD_STALE_INPUT_MAX = 64 };

struct PadOps {
    int16_t (*display)(const char* text);
    int16_t (*waitKey)(int16_t timeout, LinkAbortFn abort);
    int16_t (*getString)(const char* prompt, int16_t maxLength, int16_t timeout, int32_t hidden,
                         LinkAbortFn abort, char* output);
    int16_t (*magCardWait)(int16_t timeout, LinkAbortFn abort);
    int16_t (*magCardRead)(int16_t track, int16_t size, char* output);
    int16_t (*scPower)(int16_t slot, int16_t action);  // SlotPower
    int16_t (*scGetCapabilities)(int16_t slot, int16_t request, int16_t* length,
                                 uint8_t* data);  // SlotCapabilities
};

// The calls in force: the functions of this service unless replaced.
const PadOps* Pad();
// Replaces the calls; null restores the service's own.
void PadInstall(const PadOps* ops);

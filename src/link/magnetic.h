// Magnetic card reader: the wait for a swipe and the tracks of the held card-swipe message.
//
// Card-swipe message (PIN pad to host, held in the frame layer's swipe buffer): STX '8' '1' '.',
// then the fields track 2, track 1, status of track 2, status of track 1, separated by FS, then
// ETX. A status is two hexadecimal digits; the track is valid when the first has bits 0x3 clear and
// the second is 0.
#pragma once

#include <cstdint>

#include "link/abort.h"

// Waits t seconds for a swipe (t 0: one poll of 1 ms; t negative: no limit) in 250 ms polls,
// asking the abort callback after each. A swipe already held is taken at once.
// Returns 0 with the message held for reading (its pending mark consumed); -10 host session
// not open; -400 time-out; -402 EOT from the PIN pad, or the callback (the cancel message is
// sent then); -405 another message arrived; other receive errors.
int16_t MagSwipeWait(int16_t t, LinkAbortFn abortFn);

// Copies track n (1 or 2) of the held message into out, at most size - 1 characters and NUL.
// Returns 0; -10 host session not open; -8 n below 1 or above 3, or no room for a character
// and the NUL (size below 1, null out); -9 track 3; -407 no card-swipe message held, an
// invalid status, an empty field; -404 the message ends (or lacks the field) before the track
// does.
int16_t MagTrackRead(int16_t n, int16_t size, char* out);

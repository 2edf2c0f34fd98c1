// PIN-pad keys: key values, the key buffer of key-buffer mode, and the key wait.
#pragma once

#include <cstdint>

#include "link/abort.h"

// Key value of a key character answered to a key wait (normal mode): '#' 0, '*' -408, 'A'
// -450, 'B' -451, 'C' -452, 'D' -402 (cancel), '?' -400 (the PIN pad's time-out), any other
// its character code 0 to 255.
int16_t KeyValueNormal(uint8_t key);
// Key value of a buffered key (key-buffer mode): as above except '?' 63, 'X' 48 ('0'), any
// other its character code as a signed byte (bytes above 0x7F, which are no keys, keep their
// unsigned code).
int16_t KeyValueBuffered(uint8_t key);

// Fetches the PIN pad's buffered keys ('Z' '4' '4' '1', answer 'Z' '4' '5' count keys) into
// the key buffer. Returns 0; -9 outside key-buffer mode; -405 for another answer; frame errors.
int16_t KeyFetch();
// Takes the first buffered key (fetching when the buffer is empty). Returns its value, -400
// when no key is pressed, or the fetch's error.
int16_t KeyTake();
// Empties the key buffer.
void KeyBufferClear();

// Waits for one key for t seconds. Key-buffer mode: a fetch, then 100 ms, until t seconds
// have passed on the clock (t 0: one fetch; t negative: no limit; t above 8191: 8191.75 s). Normal
// mode: 'Z' '4' '2' ttt (t outside 1..255 becomes 255), answer 'Z' '4' '3' key, waited in 250 ms
// slices up to 1.5 t. Returns the key value; -10 host session not open; -400 time-out; -402
// cancelled (key or callback); -404 no answer; -405 wrong answer; frame errors.
int16_t KeyWait(int16_t t, LinkAbortFn abortFn);

// Waits for the answer frame of a PIN-pad wait in 250 ms slices, `slices` of them (no limit
// when negative), polling the abort callback after each; on abort the cancel message is sent.
// Returns 0 with the answer in the frame buffer, -402 (EOT or abort), or the last receive error
// (-400 when the slices ran out).
int16_t KeyWaitAnswer(int32_t slices, LinkAbortFn abortFn);

// The answer of a key wait or text entry asked with time-out t (1 to 255): waits 1.5 t in
// slices and checks that it begins with the three message bytes of `code`.
// Returns 0 with the answer in the frame buffer; -402 EOT or abort; -404 nothing usable arrived;
// -405 another answer. On -404 and -405 the cancel message has been sent.
int16_t KeyAwaitReply(int16_t t, LinkAbortFn abortFn, const char* code);

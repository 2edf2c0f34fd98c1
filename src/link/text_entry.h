// Text typed at the PIN pad.
#pragma once

#include <cstdint>

#include "link/abort.h"

enum { TEXT_ENTRY_MAX = 49, TEXT_PROMPT_MAX = 16 };

// Lets the customer type up to m characters (m above 49 becomes 49) within t seconds (t
// outside 1..255 becomes 255), echoed as typed (hidden 0) or masked. A prompt, when given, is
// shown first (up to 16 characters, stopping before a control character or a byte of 0x80 or
// above). `out` must hold m + 1 bytes.
// Returns 0 with the text in out; -10 host session not open; -8 m below 1 or no output; -402
// cancelled or the PIN pad's time-out; -404 no answer; -405 wrong answer or a NUL in the text;
// frame errors.
int16_t TextEntry(const char* prompt, int16_t m, int16_t t, int32_t hidden, LinkAbortFn abortFn,
                  char* out);

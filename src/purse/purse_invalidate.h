// The invalidation of the purse of a purse card proper: the protected command that closes it.
#pragma once

#include <cstdint>

// Returns 0 at once for a chip purse application (nothing sent). Otherwise selects the parent
// directory, closes the purse session (wPurseKind 0, whatever the card answers next), sets the
// module up for the purse file 5000 and sends the protected command INS 04 with the value
// 6E 52 00. Returns 0 or the first failure.
int16_t PurseInvalidate();

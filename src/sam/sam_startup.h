// Start-up and stop of the security application module in slot 1: the module is started on
// demand by the chip steps and the purse operations, which tells its kind, and powered down at
// the end of the chip branch or of the operation.
//
// Until the module's command sets are built in, nothing is started: both calls do nothing.
#pragma once

#include <cstdint>

// on: powers the module and reads its kind, unless it is marked started; off: powers it down
// when it is marked started. Returns 0 or a failure code (-60 for a slot failure).
int16_t SamStartup(bool on);

// Forgets the module: its started mark is cleared, nothing is powered down.
void SamForget();

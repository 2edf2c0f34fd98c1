// The purse queries besides the debit and the log: balance, balance display, card data,
// security module identity and the purse invalidation. Each runs after its export has cleared
// its outputs and applied the open guard; each output pointer has been checked by then (the
// invalidation's may be null).
#pragma once

#include <cstdint>

// 0 and the balance; -1 without a purse (the output stays 0).
int16_t PurseQueryBalance(uint32_t* balance);

// Shows `text` (null: the empty text) when the option flags keep the balance off the display,
// otherwise the balance. Returns -1 without a purse, else the display's code; the output
// receives the balance when that code is 0.
int16_t PurseQueryCheck(const char* text, uint32_t* balance);

// Shows the balance. Returns -1 without a purse; -106 when the option flags refuse the display;
// otherwise the display's code.
int16_t PurseQueryShowBalance();

// Copies the session's PAN (PP_PAN_SIZE bytes: at most 19 digits and the terminating zero) and
// cardholder name (PP_NAME_SIZE bytes). Returns 0, or -1 without a purse (both stay empty).
int16_t PurseQueryCardInfo(char* pan, char* name);

// Starts the security module and reads its identity (file CC40 of a class-01 module, 8 bytes)
// into 16 hexadecimal characters; the module is powered down at the end. Returns 0; -7 for an
// interindustry module; the first failure of the start-up or the module.
int16_t PurseQuerySamInfo(char* out);

// Invalidates the purse when option flags 2 ask for it (the module forgotten first and powered
// down at the end). *done (may be null) stays 1 when nothing was tried and becomes 0 when the
// invalidation was. Returns -1 without a purse, 0 when nothing was to be done, otherwise the
// invalidation's result.
int16_t PurseQueryBlackList(uint16_t* done);

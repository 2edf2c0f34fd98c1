// The bits of the purse application record's option flags that the purse operations obey.
#pragma once

#include <cstdint>

enum : uint8_t {
    // Option flags (PurseAppRecord::bOptions). 0x08 and 0x20 keep the balance off the display
    // (PURSE_OPT_NO_BALANCE_A, _B in purse/purse_session.h).
    PURSE_OPT_DEBIT_OFF = 0x01,  // debits switched off
    PURSE_OPT_NO_SHOW = 0x08,    // PP_iMPShowBalance refused
    PURSE_OPT_NO_LOG = 0x10,     // PP_iMPReadLog refused
    PURSE_OPT_RECEIPT = 0x80,    // a successful debit asks for a receipt

    // Option flags 2 (PurseAppRecord::bOptions2).
    PURSE_OPT2_INVALIDATE_BLOCKED = 0x01,  // a PIN blocked during a debit invalidates the purse
    PURSE_OPT2_BLACKLIST = 0x02,           // PP_iMPBlackList invalidates the purse
};

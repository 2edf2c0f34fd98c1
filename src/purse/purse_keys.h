// The security module's key set-ups for the protected purse commands: PurseKeySetup for a
// purse card proper (the key of a purse file diversified by the card's PAN, and a fresh
// challenge of the card), ChipPurseKeySetup for a chip purse application (the key diversified
// by its card number DF5D). Both start the module on demand and choose the command sequence
// by its kind.
#pragma once

#include <cstdint>

enum : uint8_t {
    PURSE_KEY_NONE = 0xFF,  // PurseKeySetup: no key number to select in the card
};

enum : uint8_t {
    CHIP_PURSE_KEY_AUTH = 0,   // ChipPurseKeySetup: the card authentication key
    CHIP_PURSE_KEY_DEBIT = 2,  // ChipPurseKeySetup: the key of the purse debit
};

// Loads the module with the key of file `fileId` of a purse card proper, key file byte
// `keyFile` and mode `mode`, diversified by the session's PAN (its characters 4 to 15 as 6 BCD
// bytes), and with a fresh challenge of the card; with a key number other than FF the card's
// key `keyNumber` is selected first with a challenge of its own.
// Returns 0; -7 when an interindustry module has no key reference for the key file byte and
// mode; or the first failure of the module start-up, the module or the card.
int16_t PurseKeySetup(uint16_t fileId, uint8_t keyFile, uint8_t mode, uint8_t keyNumber);

// Loads the module with the key `selector` (CHIP_PURSE_KEY_*) of the chip purse application
// whose card number DF5D is in the EMV data store.
// Returns 0; -48 when DF5D is not in the store with 10 bytes; -60 when a class-01 module's key
// file C3 does not begin with C3; or the first failure of the start-up or the module.
int16_t ChipPurseKeySetup(uint8_t selector);

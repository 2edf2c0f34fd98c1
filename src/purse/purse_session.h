// The purse session: the purse of the card in the slot, recognised by the last PP_iGetCard,
// on which the purse exports work; and the purse application record's options that the chip
// branch reads after a purse card.
//
// Until the purse is built in no purse card is ever current: nothing to forget, no options, no
// balance to show.
#pragma once

#include <cstdint>

// Option flags of the purse application record that keep the balance off the display after
// PP_iGetCard.
enum : uint8_t { PURSE_OPT_NO_BALANCE_A = 0x08, PURSE_OPT_NO_BALANCE_B = 0x20 };

// Forgets the purse card session: no purse card is current.
void PurseSessionForget();

// wAtrStatus: the status word carried in bytes 5 and 6 of the card's answer bytes, kept by the
// purse recognition.
void PurseSessionSetAtrStatus(uint16_t status);
uint16_t PurseSessionAtrStatus();

// The option flags of the purse application record in use; 0 while no purse parameters are
// read.
uint8_t PurseAppOptionFlags();

// Shows "SALDO DISPONIVEL" and the purse balance. Returns 0 or the display's code.
int16_t PurseShowBalance();

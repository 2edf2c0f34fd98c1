// What the chip branch of PP_iGetCard asks of the purse and EMV steps. Until those steps are
// built in, each hook does the least that keeps the branch sound: nothing to forget, no purse
// card recognised and no EMV processing (-8).
#pragma once

#include <cstdint>

#include "tornikel.h"

// Forgets the purse card session: no purse card is current.
void PurseSessionForget();

// Purse card recognition of the powered card. Returns 0 with the record filled, -45 when the
// card is not a purse card proper, or a failure code. For now every card is not a purse card.
int16_t ChipPurseRecognition(CardRequest* request);
// EMV application selection and processing of the powered card. Returns 0 with the record
// filled, -90 when the customer was asked to swipe the card instead, or a failure code. For now
// -8 (PP_ERR_NOT_SUPPORTED).
int16_t ChipEmvProcessing(CardRequest* request);

// The option flags of the purse application record in use (bits 0x08 and 0x20 forbid showing
// the balance after PP_iGetCard). 0 while no purse parameters are read.
uint8_t PurseAppOptionFlags();
// Shows "SALDO DISPONIVEL" and the purse balance. Nothing to show for now.
void ChipShowPurseBalance();

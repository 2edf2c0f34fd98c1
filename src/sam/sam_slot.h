// The security module's card slot as the module commands and the start-up reach it, through
// the card-slot service: power and the answer to reset through the PIN-pad calls (Pad()), the
// commands through the slot card of the module's channel (SlotCardTransmit, traced as every
// exchange). All results are host codes (-32, -33, -34 for card-reader faults, -12 for no
// answer, ...).
#pragma once

#include <cstdint>

#include "slot/slot_card.h"
#include "tornikel.h"

enum : int16_t {
    SAM_SLOT_ANSWER_SIZE = PP_SC_ANSWER_SIZE,  // the longest answer: data and SW1 SW2
    SAM_SLOT_ATR_SIZE = SLOT_CAPABILITY_SIZE,  // buffer for the answer to reset
};

// Powers the module of `slot` on (action 1) or off (2). Returns 0 or a host code.
int16_t SamSlotPower(int16_t slot, int16_t action);
// The answer to reset of the last power-on into data (SAM_SLOT_ATR_SIZE bytes).
// Returns 0 or a host code; *length is 0 on error.
int16_t SamSlotAnswerToReset(int16_t slot, int16_t* length, uint8_t* data);
// Sends command[0..n) and writes the answer (data, SW1, SW2) to answer, which holds
// SAM_SLOT_ANSWER_SIZE bytes. Returns 0 or a host code; *answerLength is 0 on error.
int16_t SamSlotTransmit(int16_t slot, int16_t n, const uint8_t* command, int16_t* answerLength,
                        uint8_t* answer);

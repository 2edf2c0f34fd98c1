// The security module's card slot (host slot 1) as the module commands and the start-up reach
// it: power, the answer to reset and the command transport, all giving host codes (-32, -33,
// -34 for card-reader faults, -12 for no answer, ...). Tests install a module of their own.
#pragma once

#include <cstdint>

enum : int16_t {
    SAM_SLOT_ANSWER_SIZE = 492,  // the longest answer of the slot: data and SW1 SW2
    SAM_SLOT_COMMAND_MAX = 246,  // the longest command the slot carries
    SAM_SLOT_ATR_SIZE = 32,      // buffer for the answer to reset (the pad keeps up to 15)
};

struct SamSlotOps {
    // Powers the module on (action 1) or off (2). Returns 0 or a host code.
    int16_t (*pfnPower)(int16_t slot, int16_t action);
    // The answer to reset of the last power-on into data (room for SAM_SLOT_ATR_SIZE bytes).
    // Returns 0 or a host code; *length is 0 on error.
    int16_t (*pfnAnswerToReset)(int16_t slot, int16_t* length, uint8_t* data);
    // Sends command[0..n) and writes the answer (data, SW1, SW2) to answer, which holds
    // SAM_SLOT_ANSWER_SIZE bytes. Returns 0 or a host code; *answerLength is 0 on error.
    int16_t (*pfnTransmit)(int16_t slot, int16_t n, const uint8_t* command, int16_t* answerLength,
                           uint8_t* answer);
};

// Installs another slot access (copied); null restores the PIN pad's slot.
void SamSlotInstall(const SamSlotOps* ops);

int16_t SamSlotPower(int16_t slot, int16_t action);
int16_t SamSlotAnswerToReset(int16_t slot, int16_t* length, uint8_t* data);
int16_t SamSlotTransmit(int16_t slot, int16_t n, const uint8_t* command, int16_t* answerLength,
                        uint8_t* answer);

// The card behind a slot channel (PP_SLOT_CARD the customer card, PP_SLOT_SAM the security
// module) as the card steps reach it: through the card-slot service (SlotTransmit with its
// exchange trace, SlotCapabilities), or through a card that a test or fuzz target installs for
// that slot.
#pragma once

#include <cstdint>

enum : int16_t {
    SLOT_CHANNELS = 2,
    SLOT_CAPABILITY_SIZE = 16,  // capability answer buffer handed to pfnGetCapabilities
};

struct SlotCard {
    // Sends a command and stores the answer (data, SW1, SW2) into answer, at most answerSize
    // bytes. Returns 0 or the slot's error code; *answerLength is 0 on error.
    int16_t (*pfnTransmit)(int16_t commandLength, const uint8_t* command, int16_t answerSize,
                           int16_t* answerLength, uint8_t* answer);
    // Answers a capability request into data (SLOT_CAPABILITY_SIZE bytes).
    int16_t (*pfnGetCapabilities)(int16_t request, int16_t* length, uint8_t* data);
};

// Installs a card for a channel (copied); null restores the card-slot service. Channels other
// than 0 and 1 are ignored.
void SlotCardInstall(int16_t channel, const SlotCard* card);

// True when a card is installed for the channel.
bool SlotCardIsInstalled(int16_t channel);

// Sends a command to the card of the channel. Returns 0, -7 when the answer does not fit
// answerSize bytes, or the slot's error code (*answerLength 0).
int16_t SlotCardTransmit(int16_t channel, int16_t commandLength, const uint8_t* command,
                         int16_t answerSize, int16_t* answerLength, uint8_t* answer);

// The same, for a command whose bytes beyond the first tracedLength must not reach the trace
// (VERIFY with a PIN block): an installed card receives the whole command; through the
// card-slot service only its first tracedLength bytes are traced.
int16_t SlotCardTransmitHidden(int16_t channel, int16_t commandLength, const uint8_t* command,
                               int16_t tracedLength, int16_t answerSize, int16_t* answerLength,
                               uint8_t* answer);

// Number of commands handed to the card of the channel so far (counted before each is sent,
// whatever its outcome): a step that must know whether a command reached the card compares
// the count before and after.
uint32_t SlotCardCommandCount(int16_t channel);

// Asks the card's protocol (request 772): *t1 is true when the answer is one byte equal to 1.
// Returns 0 or the slot's error code.
int16_t SlotCardIsT1(int16_t channel, bool* t1);

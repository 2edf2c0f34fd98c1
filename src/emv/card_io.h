// The way the card command layer reaches the customer card in slot 0. By default it goes
// through the exports PP_iSCTransmit and PP_iSCGetCapabilities (request 772); tests and fuzz
// targets install a card of their own.
#pragma once

#include <cstdint>

enum : int16_t {
    CARD_IO_CAPABILITY_SIZE = 16,  // capability answer buffer handed to pfnGetCapabilities
};

struct CardIo {
    // Sends a command and stores the answer (data, SW1, SW2) into answer, at most answerSize
    // bytes. Returns 0 or the slot's error code; *answerLength is 0 on error.
    int16_t (*pfnTransmit)(int16_t commandLength, const uint8_t* command, int16_t answerSize,
                           int16_t* answerLength, uint8_t* answer);
    // Answers a capability request of slot 0 into data (CARD_IO_CAPABILITY_SIZE bytes).
    int16_t (*pfnGetCapabilities)(int16_t request, int16_t* length, uint8_t* data);
};

// Installs another card access (copied); null restores the exports.
void CardIoInstall(const CardIo* io);

// Sends a command to the customer card. Returns 0, -7 when the answer does not fit answerSize
// bytes, or the slot's error code.
int16_t CardIoTransmit(int16_t commandLength, const uint8_t* command, int16_t answerSize,
                       int16_t* answerLength, uint8_t* answer);

// Asks the card's protocol (request 772): *t1 is true when the answer is one byte equal to 1.
// Returns 0 or the slot's error code.
int16_t CardIoIsT1(bool* t1);

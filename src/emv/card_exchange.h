// One command/answer exchange with the customer card: the ISO/IEC 7816-3 T=0 procedure answers
// 6C xx and 61 xx, and the mapping of the status word to the card status codes.
#pragma once

#include <cstdint>

#include "slot/exchange.h"
#include "tornikel.h"

enum : int16_t {
    CARD_COMMAND_SIZE = SLOT_COMMAND_SIZE,  // CLA INS P1 P2 Lc, 255 data bytes, Le
};

// Maps a status word: 0 for 90xx (SW2 not looked at), otherwise a card status code
// (PP_ERR_CARD_STATUS to PP_ERR_FILE_INVALIDATED, -180 to -189, of tornikel.h).
int16_t CardStatusCode(uint8_t sw1, uint8_t sw2);

// The exchange on the customer card's channel (SlotExchange: 6C xx and 61 xx followed once),
// its status word mapped by CardStatusCode. *answerLength is the data length without SW1 SW2,
// which stay in the buffer after the data.
// Returns 0 or a card status code (with the data kept); -34 for an answer shorter than the
// status word; -7 for a command longer than CARD_COMMAND_SIZE or empty, or an answer that does
// not fit; or the slot's error code (with *answerLength 0).
int16_t CardExchange(int16_t commandLength, const uint8_t* command, int16_t answerSize,
                     int16_t* answerLength, uint8_t* answer);

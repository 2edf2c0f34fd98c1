// One command/answer exchange on a slot channel (PP_SLOT_CARD, PP_SLOT_SAM) with the
// ISO/IEC 7816-3 T=0 procedure answers handled once: 6C xx and 61 xx. The status word comes
// back raw; each command set maps it to its own codes.
#pragma once

#include <cstdint>

enum : int16_t {
    SLOT_COMMAND_SIZE = 261,  // CLA INS P1 P2 Lc, 255 data bytes, Le
};

// Sends the command and receives the answer into answer (answerSize bytes, at least 2 needed).
// An answer of exactly 6C xx to a command that ends with Le (no data field, or data followed
// by Le) sends the command again with Le replaced by xx; to any other command it is the
// card's status like any other. Then
// an answer of exactly 61 xx sends GET RESPONSE 00 C0 00 00 xx into the same buffer. Nothing
// further is followed. On 0, *dataLength is the data length without SW1 SW2, which stay in
// the buffer after the data, and *sw is SW1 * 256 + SW2.
// Returns 0; -34 for an answer shorter than the status word; -7 for a command longer than
// SLOT_COMMAND_SIZE or empty, or an answer that does not fit; or the slot's error code (with
// *dataLength 0).
int16_t SlotExchange(int16_t channel, int16_t commandLength, const uint8_t* command,
                     int16_t answerSize, int16_t* dataLength, uint8_t* answer, uint16_t* sw);

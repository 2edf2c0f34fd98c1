// Smart-card slots of the PIN pad: attach and detach, the chip interface reset, card power
// with the answer to reset, capabilities, command transport (text and binary forms) and the
// offline PIN verification that the PIN pad runs with the card.
//
// Internal slots: 1 the customer card (slot character '0'), 2 the security module ('1').
// Card-reader answers carry a status character at byte 4 (from the STX): '0' is success.
#pragma once

#include <cstdint>

#include "link/abort.h"

enum {
    SC_SLOT_CARD = 1,
    SC_SLOT_SAM = 2,
    SC_ANSWER_MAX = 15,         // answer bytes kept from a power-on
    SC_COMMAND_MAX = 246,       // binary form
    SC_COMMAND_MAX_TEXT = 123,  // text form
    SC_RESPONSE_MAX = 492,      // binary form: two frames of 245 data bytes and SW1 SW2
    SC_RESPONSE_MAX_TEXT = 124,
    SC_PIN_TIMEOUT_MAX = 999,
};

// Capability requests.
enum : int16_t {
    SC_CAP_PRESENCE = 768,
    SC_CAP_UNSUPPORTED = 769,
    SC_CAP_ANSWER = 770,
    SC_CAP_ZERO = 771,
    SC_CAP_PROTOCOL = 772,
};

// Attaches slot s for the device of configuration text `config`: the first slot opens the
// device's card-slot use; a model with the chip reset capability (models '2' and 'M') resets
// the chip interface when the other slot is not attached. The attached set kept here is the
// only one: the card-slot service above asks ScAttached(). Returns 0; -8 s not 1 or 2; -1 already
// attached; the card-slot use's errors; the reset's errors (the slot is detached again).
int16_t ScAttach(uint8_t s, const char* config);
// Detaches slot s (nothing when not attached). The last one closes the card-slot use; when
// that fails the slot stays attached. Returns 0 or the close result.
int16_t ScDetach(uint8_t s);
// Bits of the attached slots (0x01 slot 1, 0x02 slot 2).
uint8_t ScAttached();

// Chip interface reset, once per card-slot use: 'I' '0' '0', answered with EOT.
// Returns 0; -90 another answer or none; the send's error.
int16_t ScReset();

// Powers the card of slot s on (action 0 or 1: 'I' '0' '3' slot) or off (2: nothing sent);
// either way the answer store is cleared first. Returns 0; -10 not attached; -8 other
// action; -90 not sent or not answered; -94 / -93 / -92 reader status '2' / '3' / other;
// -91 an answer that cannot be read (more than 15 answer bytes, no FS, bad hexadecimal).
int16_t ScPower(uint8_t s, int16_t action);

// Answers capability request `request` about slot s into data; *length is 0 on any error.
// 768 asks the PIN pad ('I' '0' '5' slot): 1 byte, 0 no card or 2 present; 770 the stored
// answer bytes; 771 one byte 0; 772 one byte, the protocol T for slot 1 and 0 for slot 2.
// Returns 0; -10 not attached; -9 request 769; -8 other requests; -90 not sent or not
// answered; -91 an unknown presence status.
int16_t ScCapabilities(uint8_t s, int16_t request, int16_t* length, uint8_t* data);

// Sends command[0..n) to the card of slot s and writes its answer (data, SW1, SW2) to
// answer, which must hold SC_RESPONSE_MAX bytes (SC_RESPONSE_MAX_TEXT in text form).
// *answerLength is 0 on any error. Returns 0; -10 not attached; -7 n negative or above the
// form's limit; -90 not sent or not answered; -92 reader status not '0'; -91 an answer that
// is short, lacks its FS, has bad hexadecimal, or whose count runs past the frame.
int16_t ScTransmit(uint8_t s, int16_t n, const uint8_t* command, int16_t* answerLength,
                   uint8_t* answer);

// Offline PIN verification run by the PIN pad with the card of slot s: 'I' '0' '7' slot,
// header in hexadecimal, "%02X0%03d" of the PIN block format and t (t below 1 or above 999:
// 999), the prompt (up to 16 printable characters). Waits t x 20 slices of 250 ms.
// On 0 sw[0..1] holds the card's status word. Returns 0; -10 not attached; -90 not sent or
// not answered; -400 time-out (ours or the PIN pad's 'T'); -94 status '2'; -92 'F'; -8 'a';
// -97 aborted through the callback or another status (after the card cancel message); -91 an
// answer with status '0' whose status word cannot be read.
int16_t ScVerifyPin(uint8_t s, const char* prompt, int16_t t, const uint8_t* header, int16_t format,
                    LinkAbortFn abortFn, uint8_t* sw);

// Card-slot variants of the frame layer's send and receive. LinkSlotSend sends the frame as
// LinkSendFrame does; LinkSlotReceive receives into the given buffer (start 0). Both return
// -10 when the current device's card-slot use is not open, else as LinkSendFrame and
// LinkReceive (-12 when the frame does not fit the frame buffer).
int16_t LinkSlotSend(const uint8_t* frame, int16_t length, bool waitAck);
int16_t LinkSlotReceive(uint8_t* buffer, int16_t capacity, uint32_t firstTimeoutMs,
                        bool acknowledge);

// The card-slot message buffer (LINK_SMART_CARD_SIZE bytes), read-only.
const uint8_t* ScMessage();
// Wipes the card-slot message buffer and the frame buffer (after a VERIFY that carried a PIN).
void ScWipeBuffers();

// Card cancel: STX '7' '2' ETX through the card-slot send (ACK awaited), then 250 ms.
void ScCancel();

// Test support: forgets every attached slot, the reset, the answer store and the buffer.
void ScResetForTests();

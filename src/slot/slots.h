// The card-slot service: the slots as every card step and the exports use them, in host codes.
//
// Host slot 0 is the customer card (internal slot 1), host slot 1 the security module
// (internal slot 2). A slot is attached on its first use and stays attached until
// SlotsDetachAll (PP_iClose, PP_iMagCardWait); the attached set is the link layer's
// (ScAttached). Every result passes the translation of link codes (slot/translate.h) here,
// once; no open guard is applied (the exports apply it).
#pragma once

#include <cstdint>

// The device configuration text of the host session ("PinPad"/"Config", at most 8
// characters; default "1CHIP"), with which slots are attached. Null gives the empty text.
void SlotsSetDeviceConfig(const char* config);
const char* SlotsDeviceConfig();

// Internal slot of a host slot number: only its low byte counts, 0 gives 1 (customer card)
// and 1 gives 2 (security module); other numbers give slots that SlotAttach refuses.
uint8_t SlotFromHost(int16_t hostSlot);

// Attaches internal slot s unless it is attached already.
// Returns 0; -31 s other than 1 or 2; the translated failure of the link-level attach.
int16_t SlotAttach(uint8_t s);

// Detaches slot 1, then slot 2, when attached (a slot whose card-slot use does not close stays
// attached, and the next detach tries again).
void SlotsDetachAll();

// Powers the card of a host slot on (action 0 or 1) or off (2). Returns 0; -31 bad slot; -2
// another action; -12 no answer from the card reader; -32, -33, -34 reader status.
int16_t SlotPower(int16_t hostSlot, int16_t action);

// Answers a capability request (768 presence, 770 answer bytes, 772 protocol...) into data,
// which must hold 16 bytes. *length is 0 on any error. Returns 0; -31 bad slot; -8 request
// 769; -2 an unknown request; -12, -34 from the presence request.
int16_t SlotCapabilities(int16_t hostSlot, int16_t request, int16_t* length, uint8_t* data);

// Sends command[0..n) to the card of a host slot; the answer (data, SW1, SW2) goes to answer,
// which must hold PP_SC_ANSWER_SIZE bytes. On success the exchange is traced with the first
// traceLength command bytes (slot/exchange_trace.h). *answerLength is 0 on any error.
// Returns 0; -31 bad slot; -7 a command too long for the form; -12 no answer; -34 an
// unusable answer or reader status.
int16_t SlotTransmit(int16_t hostSlot, int16_t n, const uint8_t* command, int16_t traceLength,
                     int16_t* answerLength, uint8_t* answer);

// Asks whether a card is in the customer card slot (request 768). Returns 0 or the code of
// SlotCapabilities; *present is false on error.
int16_t SlotCardPresent(bool* present);

// Offline PIN verification of a card in a slot: on a second-generation PIN pad (bPinPadV2) the
// PIN pad asks for the PIN and sends VERIFY itself; otherwise the PIN is typed here and VERIFY
// is built and sent through the slot, traced without its PIN block, and every buffer that held
// the PIN is wiped.
#pragma once

#include <cstdint>

#include "link/abort.h"

enum {
    VERIFY_PIN_TEXT_MAX = 12,  // digits typed for a VERIFY built here
    VERIFY_LENGTH = 13,        // header, Lc 08, 8-byte PIN block
    VERIFY_TRACED = 5,         // the header and Lc: the PIN block never reaches the trace
};

// Builds VERIFY from a typed PIN: header, 08, then the PIN block. Formats 14 and 15 (low four
// bits): the digits packed with F padding over 8 bytes; others: a control byte (format, number
// of digits) and the digits in 7 bytes with F padding (the plaintext PIN block of ISO 9564-1
// format 2 for format 2). command holds VERIFY_LENGTH bytes.
void VerifyBuild(const uint8_t* header, int16_t format, const char* pin, uint8_t* command);

// Lets the card of a host slot verify the cardholder's PIN (header: 4 command header bytes).
// Returns 0 when the card answered, with its status word in sw[0..1] (the caller judges it);
// -31 bad slot; -3 time-out; -4 cancelled; -34 an answer without a status word; other codes of
// the PIN entry or the card reader.
int16_t SlotVerifyPin(int16_t hostSlot, const char* prompt, int16_t timeout, const uint8_t* header,
                      int16_t format, LinkAbortFn abort, uint8_t* sw);

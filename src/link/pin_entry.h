// Online PIN entry at the PIN pad: master key selection, the entry request and its answer.
// The PIN itself never reaches the library; the PIN pad answers with an enciphered PIN block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/abort.h"

enum {
    PIN_ACCOUNT_MAX = 19,     // longest account number of an entry request
    PIN_KEY_BYTES = 8,        // working key and PIN block
    PIN_MASTER_KEY_MAX = 9,   // master key numbers 0 to 9
    PIN_KEY_MODE_MASTER = 1,  // the only key management mode: master key / working key
};

// Selects master key k: SI '0' '8' k, then 'C' unless the device has mode bit 0x01, SO.
// Without mode bit 0x01 the PIN pad answers '0' '8' and 'F' (accepted) or another letter
// (refused); in every case it ends the dialogue with EOT.
// Returns 0; -406 refused; -404 no answer, or something other than EOT at the end; -405 an
// answer that is not '0' '8'; the send's error.
int16_t PinKeySelect(uint8_t k);

// Collects a PIN: selects master key k, sends 'Z' '6' '2' '.' account FS working key "0410N"
// and the message as two 16-character lines each followed by FS, then a closing FS, and waits
// for the '7' '1' answer in 250 ms slices (t seconds; 0 or less: no limit).
// On success *pinLength and pinBlock[0..7] are written.
// Returns 0; -10 host session not open; -8 account longer than 19 characters or k above 9;
// -9 key management mode other than 1; -402 cancelled at the PIN pad or by the callback;
// -400 time-out; -404 no answer; -405 an answer that is not a PIN block; PinKeySelect's and
// the send's errors.
int16_t PinEntry(const char* message, int16_t t, LinkAbortFn abortFn, int16_t keyMode,
                 const char* account, uint8_t k, const uint8_t* workingKey, int16_t* pinLength,
                 uint8_t* pinBlock);

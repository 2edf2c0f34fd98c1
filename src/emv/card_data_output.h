// The card data of the chosen application handed from the EMV data store to the host's card
// request: track 2 equivalent data, cardholder name, track 1 discretionary data and the PAN,
// with an optional refusal of an expired card. The EMV flow and the purse card recognition
// (for a card application of a purse card) end with it.
#pragma once

#include <cstdint>

#include "tornikel.h"

enum : int16_t {
    CARD_HOLDER_NAME_MAX = 30,  // 5F20 bytes taken
    CARD_TRACK1_DATA_MAX = 60,  // 9F1F bytes taken
    CARD_TRACK2_NIBBLES_MAX = 39,
    CARD_PAN_DIGITS_MAX = 19,
    CARD_PAN_BYTES_MAX = 10,
};

// Fills the given outputs of `request`: pszTrack2 from 57 (its nibbles as characters up to the
// first padding F, the separator D as '='), pszName from 5F20 (also kept, CardHolderName),
// pszTrack1Data from 9F1F and, with panWanted, pszPan from 5A (or from the track 2 text when 5A
// is absent). With expiryCheck, and VerifyExp on, a date in the request and a four-digit expiry
// after the track 2 separator, refuses an expiry month before the transaction month.
// Returns 0; -48 when 5A is longer than 10 bytes; -44 when the card has expired. Outputs
// already copied stay on failure.
int16_t CardDataOutput(CardRequest* request, bool panWanted, bool expiryCheck);

// The cardholder name found by the last CardDataOutput (empty before, or without 5F20).
const char* CardHolderName();

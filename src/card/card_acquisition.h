// Card acquisition: the card wait of PP_iGetCard with the magnetic stripe path, the clearing of
// the card request's outputs, and the card data kept for the purse steps.
//
// The wait polls, in turn, the cancel key, a swipe (one second), the card presence in slot 0,
// the host's abort callback and the deadline. A swiped card is read, parsed and checked against
// the BIN range table; a chip card found in the slot is left to the chip branch.
#pragma once

#include <cstdint>

#include "slot/internal_codes.h"
#include "tornikel.h"

// Texts shown by the card wait.
#define CARD_PROMPT_TEXT "    Insira ou\r passe o cartao"
#define CARD_CHIP_REFUSAL_TEXT "Cartao com chip\rInsira o cartao"

// True for a wSize that names the natural form: 44, or sizeof(CardRequest) on this platform.
bool CardRequestSizeIsNatural(uint16_t size);
// True for a wSize that names the packed form: 41, or sizeof(CardRequestPacked).
bool CardRequestSizeIsPacked(uint16_t size);

// The first byte of every given output text becomes NUL; wCardType, wCvmFlags, wAppCode and
// bAppByte become 0.
void CardRequestClearOutputs(CardRequest* request);

// The card wait, on a record of the natural form. Returns 0 when a swiped card was accepted
// (outputs filled, wCardType 1), CARD_WAIT_CHIP_INSERTED when a card is in slot 0, or -2 (wSize
// not of the natural form: nothing written; wMode above 3: outputs cleared), -3 (deadline),
// -4 (cancel key or abort callback), -21 (a swipe without either track, or without the track 1
// that its BIN range asks for), or the failure of a PIN-pad call as the export gave it.
int16_t CardWait(CardRequest* request);

// The chip branch as the acquisition loop calls it: 0, a failure, or -90 (CHIP_SWIPE_INSTEAD)
// when the customer was asked to swipe the card instead.
typedef int16_t (*ChipBranchFn)(CardRequest* request);

// Runs the card wait and, for every card found in the slot, the chip branch; after -90 from the
// chip branch the card wait runs again. When the last step was the card wait, the display is
// cleared. Returns the result of the last step (never CARD_WAIT_CHIP_INSERTED nor -90).
int16_t CardAcquire(CardRequest* request, ChipBranchFn chipBranch);

// Card data of the last card read, kept after PP_iGetCard for the purse steps (which also fill
// it for purse cards). Overwritten by the next accepted card.
struct CardKeptData {
    char szPan[PP_PAN_SIZE];    // at most 19 digits
    char szName[PP_NAME_SIZE];  // at most 30 characters
    char szServiceCode[4];      // 3 digits
};

CardKeptData* CardKept();
// Wipes the kept card data (PP_iClose).
void CardKeptWipe();

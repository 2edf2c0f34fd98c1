// Card slots attached through the exports since PP_iOpen (the session's attached slot set).
#pragma once

#include <cstdint>

// Internal slot of a host slot number: only its low byte counts, 0 gives 1 (customer card)
// and 1 gives 2 (security module); other numbers give slots that SlotAttach refuses.
uint8_t SlotFromHost(int16_t hostSlot);

// Attaches internal slot s for the exports, once per session.
// Returns 0; -31 s other than 1 or 2; the translated failure of the link-level attach.
int16_t SlotAttach(uint8_t s);

// SlotsDetachAll (declared in link/slot_hooks.h, defined with these): detaches slot 1, then
// slot 2, when in the attached slot set, and empties the set. Used by PP_iClose and
// PP_iMagCardWait.

// Steps of PP_iClose that belong to the card-slot and purse-library layers.
// PurseLibraryUnload is a no-op until the purse library interface exists
// (src/link/slot_hooks.cpp); SlotsDetachAll is defined in src/api/slots.cpp.
#pragma once

// Unloads the batch, blacklist and parameter library when it is loaded.
void PurseLibraryUnload();
// Detaches every card slot attached through the exports (slot 1, then slot 2) and empties the
// attached slot set.
void SlotsDetachAll();

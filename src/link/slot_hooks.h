// Steps of PP_iClose that belong to the card-slot and purse-library layers. Until those layers
// exist these are no-ops (src/link/slot_hooks.cpp); their owners replace that file.
#pragma once

// Unloads the batch, blacklist and parameter library when it is loaded.
void PurseLibraryUnload();
// Detaches every card slot attached through the exports and empties the attached slot set.
void SlotsDetachAll();

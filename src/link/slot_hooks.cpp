#include "link/slot_hooks.h"

// No purse library and no card slots are handled yet: nothing to release.
void PurseLibraryUnload() {}
void SlotsDetachAll() {}

#include "link/slot_hooks.h"

// No purse library is handled yet: nothing to release. SlotsDetachAll is in src/api/slots.cpp.
void PurseLibraryUnload() {}

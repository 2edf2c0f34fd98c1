#include "link/slot_hooks.h"

// PurseLibraryUnload is defined with the purse library loader (src/config/purse_library.cpp);
// SlotsDetachAll is in src/api/slots.cpp.

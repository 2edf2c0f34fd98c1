#include "config/purse_library.h"

// No library is loaded until the parameter-library loader is built in.
void PurseLibraryUnload() {}

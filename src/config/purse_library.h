// The batch, blacklist and parameter library: loaded by name at run time; supplies the purse
// parameter records.
#pragma once

// Unloads the library when it is loaded (PP_iClose). Nothing is loaded yet: nothing to do.
void PurseLibraryUnload();

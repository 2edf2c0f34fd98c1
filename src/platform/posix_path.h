// POSIX file names from the Windows-style names the library is configured with.
#pragma once

#include <cstddef>

enum { POSIX_PATH_SIZE = 1024 };

// Copies `name` to `out` with every backslash taken as '/' (".\\PPTUKO.INI" becomes
// "./PPTUKO.INI"). Returns false, with `out` empty, when `name` is null or does not fit in
// `size` bytes.
bool PosixPathConvert(const char* name, char* out, size_t size);

// True when the name carries a directory part (a '/' or a '\\').
bool PosixPathHasDirectory(const char* name);

// Joins a directory and a bare name with '/' into `out`. Returns false, with `out` empty, when
// the result does not fit in `size` bytes.
bool PosixPathJoin(const char* directory, const char* name, char* out, size_t size);

// Win32 native clock, sleeps, file tests and run-time library loading.
#include <windows.h>

#include <cstdio>

#include "platform/platform.h"

// The count is 32 bits wide and wraps to 0 after about 49.7 days, so take an interval as an
// unsigned difference of two readings.
uint32_t PlatNativeTickMs() {
    return GetTickCount();
}

void PlatNativeSleepMs(uint32_t ms) {
    Sleep(ms);
}

// A directory passes as well, since the test asks for attributes of whatever the path names.
bool PlatFileExists(const char* path) {
    return path != nullptr && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

void* PlatFileOpen(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    return std::fopen(path, mode);
}

PlatLibrary PlatLibLoad(const char* name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    return reinterpret_cast<PlatLibrary>(LoadLibraryA(name));
}

PlatProc PlatLibSymbol(PlatLibrary lib, const char* name) {
    if (lib == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<PlatProc>(GetProcAddress(static_cast<HMODULE>(lib), name));
}

// Null is accepted, so the result of a failed load may be passed on.
void PlatLibFree(PlatLibrary lib) {
    if (lib != nullptr) FreeLibrary(static_cast<HMODULE>(lib));
}

// Win32 INI reading: the Windows profile functions themselves.
#include <windows.h>

#include "platform/platform.h"

uint32_t PlatIniGetString(const char* section, const char* key, const char* def, char* out,
                          uint32_t size, const char* fileName) {
    if (out == nullptr || size == 0) return 0;
    return GetPrivateProfileStringA(section, key, def != nullptr ? def : "", out, size, fileName);
}

// The result points to one static buffer that each call refills, so callers must not free it.
const char* PlatIniDirectory() {
    static char s_windows[MAX_PATH + 1];
    UINT n = GetWindowsDirectoryA(s_windows, sizeof s_windows);
    // When the buffer is too small, n is the size needed; that and failure both give "".
    if (n == 0 || n >= sizeof s_windows) s_windows[0] = '\0';
    return s_windows;
}

// Win32: the process-wide recursive lock of the exports (a critical section, which the thread
// that holds it may enter again).
#include <windows.h>

#include "platform/platform.h"

namespace {

CRITICAL_SECTION* ExportSection() {
    // Initialised once, on first use; a function-local static is initialised thread-safely.
    static CRITICAL_SECTION* section = [] {
        static CRITICAL_SECTION cs;
        InitializeCriticalSection(&cs);
        return &cs;
    }();
    return section;
}

}  // namespace

void PlatExportLock() {
    EnterCriticalSection(ExportSection());
}

void PlatExportUnlock() {
    LeaveCriticalSection(ExportSection());
}

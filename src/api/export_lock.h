// The exports' lock for the length of one call (src/platform: PlatExportLock). The host
// contract is one call at a time; a host that calls from several threads at once gets its
// calls run one after the other, and an abort callback may call an export from inside a wait
// of the same thread (the lock is recursive).
#pragma once

#include "platform/platform.h"

struct ExportLock {
    ExportLock() { PlatExportLock(); }
    ~ExportLock() { PlatExportUnlock(); }
    ExportLock(const ExportLock&) = delete;
    ExportLock& operator=(const ExportLock&) = delete;
};

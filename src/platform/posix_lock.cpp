// POSIX: the process-wide recursive lock of the exports.
#include <pthread.h>

#include "platform/platform.h"

namespace {
pthread_mutex_t s_exportLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
}  // namespace

void PlatExportLock() {
    pthread_mutex_lock(&s_exportLock);
}

void PlatExportUnlock() {
    pthread_mutex_unlock(&s_exportLock);
}

// POSIX native clock, sleeps, file tests and run-time library loading.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/platform.h"
#include "platform/posix_path.h"

uint32_t PlatNativeTickMs() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // The cut to 32 bits wraps after about 49.7 days, so elapsed time must be an unsigned
    // difference: 5 - 0xFFFFFFFB gives 10.
    return static_cast<uint32_t>(ms);
}

void PlatNativeSleepMs(uint32_t ms) {
    // 2500 ms splits into 2 s and 500000000 ns; nanosleep rejects a nanosecond part of a full
    // second or more.
    timespec left = {static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
    // A signal cuts the sleep short: sleep on for what is left.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool PlatFileExists(const char* path) {
    char name[POSIX_PATH_SIZE];
    if (!PosixPathConvert(path, name, sizeof name) || name[0] == '\0') return false;
    struct stat info;
    // A directory passes as well, since the file type is not checked.
    return stat(name, &info) == 0;
}

void* PlatFileOpen(const char* path, const char* mode) {
    char name[POSIX_PATH_SIZE];
    if (mode == nullptr || !PosixPathConvert(path, name, sizeof name) || name[0] == '\0') {
        return nullptr;
    }
    return std::fopen(name, mode);
}

PlatLibrary PlatLibLoad(const char* name) {
    char path[POSIX_PATH_SIZE];
    if (!PosixPathConvert(name, path, sizeof path) || path[0] == '\0') return nullptr;
    // RTLD_NOW makes unresolved functions fail the load here instead of at their first call.
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    // Only a bare name gets the second attempt; one with a directory already says where to look.
    if (lib != nullptr || PosixPathHasDirectory(name)) return lib;
    // dlopen does not look in the current directory for a bare name; Windows does.
    char local[POSIX_PATH_SIZE];
    // The slash in "./name" makes dlopen take it as a path and skip its search list.
    if (!PosixPathJoin(".", path, local, sizeof local)) return nullptr;
    return dlopen(local, RTLD_NOW | RTLD_LOCAL);
}

PlatProc PlatLibSymbol(PlatLibrary lib, const char* name) {
    if (lib == nullptr || name == nullptr) return nullptr;
    void* symbol = dlsym(lib, name);
    PlatProc proc = nullptr;
    static_assert(sizeof proc == sizeof symbol, "function and object pointers differ in size");
    // Copies the pointer's bits, avoiding a direct cast between object and function pointers.
    std::memcpy(&proc, &symbol, sizeof proc);
    return proc;
}

void PlatLibFree(PlatLibrary lib) {
    if (lib != nullptr) dlclose(lib);
}

// The replaceable tables of the platform layer: serial back end, clock, and the ports file.
#include <cstring>
#include <ctime>

#include "platform/platform.h"

namespace {

const PlatSerialOps* s_serial = nullptr;  // null: the native back end
const PlatClockOps* s_clock = nullptr;    // null: the native clock

uint32_t NativeTimeSeconds() {
    return static_cast<uint32_t>(std::time(nullptr));
}

// The tick and the sleep come from the build's own back end (posix_sys.cpp, win32_sys.cpp).
const PlatClockOps kNativeClock = {PlatNativeTickMs, PlatNativeSleepMs, NativeTimeSeconds};

enum { PORTS_FILE_SIZE = 1024 };
char s_portsFile[PORTS_FILE_SIZE] = "";

}  // namespace

const PlatSerialOps* PlatSerial() {
    return s_serial != nullptr ? s_serial : PlatNativeSerial();
}

void PlatSetSerial(const PlatSerialOps* ops) {
    s_serial = ops;
}

const PlatClockOps* PlatNativeClock() {
    return &kNativeClock;
}

const PlatClockOps* PlatClock() {
    return s_clock != nullptr ? s_clock : PlatNativeClock();
}

void PlatSetClock(const PlatClockOps* ops) {
    s_clock = ops;
}

void PlatSetPortsFile(const char* iniName) {
    s_portsFile[0] = '\0';
    if (iniName == nullptr) return;
    size_t length = std::strlen(iniName);
    if (length >= PORTS_FILE_SIZE) return;
    std::memcpy(s_portsFile, iniName, length + 1);
}

const char* PlatPortsFile() {
    return s_portsFile;
}

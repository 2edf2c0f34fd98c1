/*
 * Connects the library's serial calls to one attached pad, with the virtual clock as the only
 * source of time. A pad is attached first, then the line is opened; reads and writes fail until
 * both are done. A read passes through the line faults before it reaches the pad, and whatever
 * time it waits is added to the clock afterwards. Everything is file-level state without a lock.
 */
#include "inproc/inproc_serial.h"

#include "core/virtual_clock.h"

namespace sim {
namespace {

PinPadDevice* g_device = nullptr;
int16_t g_port = 0;
SimSerialStats g_stats;
bool g_open = false;
SimLineFaults g_faults;

int16_t Open(int16_t port, const PlatLineSettings* settings, PlatHandle* handle) {
    if (g_device == nullptr || g_open || (g_port != 0 && port != g_port)) return PLAT_PORT;
    g_open = true;
    ++g_stats.opens;
    g_stats.lastSpeed = settings->dwSpeed;
    g_device->lineOpened(SimNowMs(), settings->dwSpeed, settings->bDataBits);
    *handle = static_cast<PlatHandle>(port) + 1;
    return PLAT_OK;
}

int16_t Close(PlatHandle) {
    if (!g_open) return PLAT_CLOSE_FAILED;
    g_open = false;
    ++g_stats.closes;
    if (g_device != nullptr) g_device->lineClosed(SimNowMs());
    return PLAT_OK;
}

int16_t Write(PlatHandle, const uint8_t* bytes, int16_t length) {
    if (!g_open || g_device == nullptr || length < 0) return PLAT_WRITE;
    g_stats.bytesWritten += static_cast<uint64_t>(length);
    // The bytes count as written even though the pad does not get them.
    if (g_faults.vanished) return PLAT_OK;  // written into a pulled cable
    g_device->hostBytes(SimNowMs(), bytes, static_cast<size_t>(length));
    return PLAT_OK;
}

int16_t ReadByte(PlatHandle, uint32_t timeoutMs, uint8_t* out) {
    if (!g_open || g_device == nullptr) return PLAT_PORT;
    if (g_faults.vanished) {
        // The full time-out must pass here, or a host loop that waits for a deadline on this clock
        // would not end.
        VirtualAdvance(timeoutMs);
        return PLAT_BYTE_TIMEOUT;
    }
    if (g_faults.extraBytes > 0) {
        --g_faults.extraBytes;
        *out = g_faults.extraByte;
        ++g_stats.bytesRead;
        return PLAT_OK;
    }
    // The wait runs on a local copy of the time and the clock follows by the difference: from
    // 2000, a byte due at 2030 moves it by 30.
    const uint64_t start = SimNowMs();
    uint64_t now = start;
    // A time-out of 1 ms is the library's single read attempt: it takes no time.
    const bool got = timeoutMs <= 1 ? g_device->readByte(now, out)
                                    : PadAwaitByte(*g_device, &now, timeoutMs, out);
    VirtualAdvance(static_cast<uint32_t>(now - start));
    if (!got) return PLAT_BYTE_TIMEOUT;
    ++g_stats.bytesRead;
    return PLAT_OK;
}

int16_t Purge(PlatHandle) {
    if (!g_open || g_device == nullptr) return PLAT_CLOSE_FAILED;
    g_device->purge(SimNowMs());
    return PLAT_OK;
}

const PlatSerialOps kOps = {Open, Close, Write, ReadByte, Purge};

}  // namespace

const PlatSerialOps* SimSerialOps() {
    return &kOps;
}

// Line state, counters and faults start afresh, but the port filter stays as set.
void SimSerialAttach(PinPadDevice* device) {
    g_device = device;
    g_open = false;
    g_stats = SimSerialStats{};
    g_faults = SimLineFaults{};
}

SimLineFaults& SimSerialFaults() {
    return g_faults;
}

PinPadDevice* SimSerialDevice() {
    return g_device;
}
void SimSerialSetPort(int16_t port) {
    g_port = port;
}
uint64_t SimNowMs() {
    return VirtualElapsedMs();
}
const SimSerialStats& SimSerialGetStats() {
    return g_stats;
}

}  // namespace sim

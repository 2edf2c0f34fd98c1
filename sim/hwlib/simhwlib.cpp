// libsimhwlib: a serial driver library (the "HwLib" of PPTUKO.INI) with the simulated PIN pad
// inside it.
//
// The pad's settings and customer actions come from the scenario file named by the
// environment variable TORNIKEL_SIM_SCENARIO (format: core/scenario.h; without it the pad
// has its default settings). When TORNIKEL_SIM_SCREEN_LOG names a file, the screens the pad
// has shown are written there at every iSerialClose.
//
// Time: by default the pad keeps real time, counted from the first iSerialOpen of its
// scenario: "at 500 key 7" comes half a second after the host first opened the line, and a
// read waits in real time for the pad's next byte up to its time-out.
// With TORNIKEL_SIM_CLOCK=virtual (read when a pad is made) the pad runs on a clock of its own
// instead, which starts at 0 at the first iSerialOpen and moves only while the host waits in
// iSerialRxBlk: a read that would wait jumps straight to the pad's next byte or to the end of
// its time-out and returns at once. Host sleeps are not seen by the pad then, so scenario
// times count the host's waiting; keys and texts that find the pad not waiting are held for
// its next wait. Tests through this library use it and run fast.
//
// The host loads and unloads the library at every line open and close; it is linked so that
// it stays in memory (-z nodelete) and the pad keeps its state (speed, modes) meanwhile. A
// different TORNIKEL_SIM_SCENARIO value at an open starts a new pad.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <memory>
#include <string>
#include <type_traits>

#include "core/pinpad_device.h"
#include "core/scenario.h"
#include "link/serial_driver.h"

#define SIMHWLIB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Driver {
    std::unique_ptr<sim::PinPadDevice> pad;
    std::string scenarioName;
    uint64_t now = 0;
    bool open = false;
    bool virtualClock = false;
    std::chrono::steady_clock::time_point start;  // real time: the pad's 0 ms
};

// The pad's time now: real ms since the pad was made, or the virtual clock as it stands.
uint64_t Now(Driver& d) {
    if (!d.virtualClock) {
        d.now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - d.start)
                                          .count());
    }
    return d.now;
}

// Real time: waits for the pad's next byte until the time-out, sleeping until the pad's next
// timer (at most 5 ms at a time, so that nothing the pad does is late by more than that).
bool AwaitByteRealTime(Driver& d, uint32_t timeoutMs, uint8_t* out) {
    const uint64_t deadline = Now(d) + timeoutMs;
    for (;;) {
        const uint64_t now = Now(d);
        if (d.pad->readByte(now, out)) return true;
        if (now >= deadline) return false;
        uint64_t sleepMs = std::min<uint64_t>(deadline - now, 5);
        if (const std::optional<uint64_t> wake = d.pad->nextWake()) {
            sleepMs = *wake > now ? std::min(sleepMs, *wake - now) : 0;
        }
        if (sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    }
}

Driver& TheDriver() {
    static Driver driver;
    return driver;
}

enum : int16_t { kOk = 0, kNotOpen = -80, kTimeout = -81, kBadScenario = -6 };

// A new pad when none exists yet or the scenario variable names another scenario.
bool Prepare(Driver& d) {
    const char* env = std::getenv("TORNIKEL_SIM_SCENARIO");
    const std::string name = env != nullptr ? env : "";
    if (d.pad && name == d.scenarioName) return true;
    sim::Scenario scenario;
    std::string error;
    if (!name.empty() && !sim::ScenarioLoad(name, &scenario, &error)) {
        std::fprintf(stderr, "simhwlib: %s\n", error.c_str());
        return false;
    }
    d.pad = std::make_unique<sim::PinPadDevice>();
    sim::ScenarioApply(scenario, *d.pad, 0);
    d.scenarioName = name;
    d.now = 0;
    const char* clock = std::getenv("TORNIKEL_SIM_CLOCK");
    d.virtualClock = clock != nullptr && std::strcmp(clock, "virtual") == 0;
    d.start = std::chrono::steady_clock::now();
    return true;
}

void WriteScreenLog(const Driver& d) {
    const char* path = std::getenv("TORNIKEL_SIM_SCREEN_LOG");
    if (path == nullptr || *path == '\0' || !d.pad) return;
    std::ofstream(path) << d.pad->screen().historyText();
}

}  // namespace

SIMHWLIB_EXPORT int16_t TK_DRIVER_CALL iSerialOpen(uint32_t speed, uint32_t format) {
    Driver& d = TheDriver();
    if (!Prepare(d)) return kBadScenario;
    // Format word bits 0-3: 0 = 8 data bits, 1 = 7.
    const int dataBits = 8 - static_cast<int>(format & 0x0F);
    d.pad->lineOpened(Now(d), speed, dataBits);
    d.open = true;
    return kOk;
}

SIMHWLIB_EXPORT int16_t TK_DRIVER_CALL iSerialClose(void) {
    Driver& d = TheDriver();
    if (!d.open) return kNotOpen;
    d.pad->lineClosed(Now(d));
    d.open = false;
    WriteScreenLog(d);
    return kOk;
}

SIMHWLIB_EXPORT int16_t TK_DRIVER_CALL iSerialTxBlk(const uint8_t* bytes, uint32_t length) {
    Driver& d = TheDriver();
    if (!d.open) return kNotOpen;
    d.pad->hostBytes(Now(d), bytes, length);
    return kOk;
}

SIMHWLIB_EXPORT int16_t TK_DRIVER_CALL iSerialRxBlk(uint32_t timeoutMs, uint32_t count,
                                                    uint8_t* buffer, uint32_t* scratch) {
    Driver& d = TheDriver();
    if (!d.open) return kNotOpen;
    if (scratch != nullptr) *scratch = 0;
    if (count == 0) return kOk;
    const bool got = d.virtualClock ? sim::PadAwaitByte(*d.pad, &d.now, timeoutMs, buffer)
                                    : AwaitByteRealTime(d, timeoutMs, buffer);
    if (!got) return kTimeout;
    if (scratch != nullptr) *scratch = 1;
    return kOk;
}

SIMHWLIB_EXPORT int16_t TK_DRIVER_CALL iSerialClear(void) {
    Driver& d = TheDriver();
    if (!d.open) return kNotOpen;
    d.pad->purge(Now(d));
    return kOk;
}

static_assert(std::is_same_v<decltype(&iSerialOpen), PFN_iSerialOpen>);
static_assert(std::is_same_v<decltype(&iSerialClose), PFN_iSerialClose>);
static_assert(std::is_same_v<decltype(&iSerialTxBlk), PFN_iSerialTxBlk>);
static_assert(std::is_same_v<decltype(&iSerialRxBlk), PFN_iSerialRxBlk>);
static_assert(std::is_same_v<decltype(&iSerialClear), PFN_iSerialClear>);

// The link against pinpad-sim on a pseudo-terminal, paced at 19200 bit/s: wall time of
// PP_iOpen and of a display + key round trip beside their floor, and the CPU time a 30 s key
// wait costs. The floor is the line time of every byte on the wire (10 bits per byte at
// 19200 bit/s) plus the waits the library makes itself; both are counted by running the same
// calls against the in-process simulator under the virtual clock, where the pad answers at
// once and only the library's own sleeps and time-outs take (virtual) time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/virtual_clock.h"
#include "inproc/inproc_serial.h"
#include "bench/floor.h"
#include "bench/pty_pad.h"
#include "launch/pinpad_process.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace {

struct Setup {
    const char* config;
    const char* identification;
};
// Normal key mode (the pad waits for the key) and key-buffer mode (the library polls).
constexpr Setup kNormal = {"1E", "0001011CHIP"};
constexpr Setup kKeyBuffer = {"1CHIP", "0206061CHIPV2"};

using tk_bench::Floor;
using tk_bench::MsSince;
using tk_bench::ReportFloor;

// Runs `calls` against the in-process pad (with keys to spare) and counts the wire bytes and
// the virtual time they took.
Floor MeasureFloor(const Setup& setup, bool openFirst, const std::function<void()>& calls) {
    sim::SimPad pad;
    pad.deviceConfig(setup.config).identification(setup.identification);
    for (int i = 0; i < 4; ++i) pad.pressKeyAt(0, '5');
    if (openFirst && PP_iOpen() != PP_OK) return {};
    const tk_bench::FloorMeter meter;
    calls();
    const Floor f = meter.Read();
    if (openFirst) PP_iClose();
    return f;
}

// The scenario of the paced pinpad-sim: its identification and `keys` keys '5' at once.
std::string LinkScenario(const Setup& setup, int keys) {
    std::string text = std::string("id ") + setup.identification + "\n";
    for (int i = 0; i < keys; ++i) text += "at 0 key 5\n";
    return text;
}

std::string LinkIni(const Setup& setup) {
    return std::string("[PinPad]\r\nConfig=") + setup.config;
}

void BM_Open(benchmark::State& state) {
    const Floor floor = MeasureFloor(kKeyBuffer, false, [] {
        PP_iOpen();
        PP_iClose();
    });
    tk_bench::PtyPad pad(LinkScenario(kKeyBuffer, 0), LinkIni(kKeyBuffer));
    if (!pad.ok()) return state.SkipWithError("pinpad-sim did not start");
    double wallMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (PP_iOpen() != PP_OK) return state.SkipWithError("PP_iOpen failed");
        PP_iClose();
        wallMs += MsSince(start);
    }
    ReportFloor(state, floor, wallMs);
}
BENCHMARK(BM_Open)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DisplayAndKey(benchmark::State& state) {
    const Floor floor = MeasureFloor(kNormal, true, [] {
        PP_iDisplay("TECLE\rUM NUMERO");
        PP_iWaitKey(10, nullptr);
    });
    tk_bench::PtyPad pad(LinkScenario(kNormal, 200), LinkIni(kNormal));
    if (!pad.ok()) return state.SkipWithError("pinpad-sim did not start");
    if (PP_iOpen() != PP_OK) return state.SkipWithError("PP_iOpen failed");
    double wallMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        PP_iDisplay("TECLE\rUM NUMERO");
        if (PP_iWaitKey(10, nullptr) != '5') return state.SkipWithError("no key");
        wallMs += MsSince(start);
    }
    PP_iClose();
    ReportFloor(state, floor, wallMs);
}
BENCHMARK(BM_DisplayAndKey)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

double CpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// PP_iWaitKey(30) with nobody at the keypad: in normal mode the pad times out by itself; in
// key-buffer mode the library polls the pad's key buffer for 30 s.
void BM_IdleKeyWaitCpu(benchmark::State& state) {
    const Setup& setup = state.range(0) == 0 ? kNormal : kKeyBuffer;
    tk_bench::PtyPad pad(LinkScenario(setup, 0), LinkIni(setup));
    if (!pad.ok()) return state.SkipWithError("pinpad-sim did not start");
    if (PP_iOpen() != PP_OK) return state.SkipWithError("PP_iOpen failed");
    double cpuMs = 0;
    for (auto _ : state) {
        const double cpu0 = CpuMs();
        if (PP_iWaitKey(30, nullptr) != PP_ERR_TIMEOUT) return state.SkipWithError("not -3");
        cpuMs += CpuMs() - cpu0;
    }
    PP_iClose();
    state.counters["cpu_ms"] = cpuMs / static_cast<double>(state.iterations());
    state.SetLabel(state.range(0) == 0 ? "normal mode" : "key-buffer mode");
}
BENCHMARK(BM_IdleKeyWaitCpu)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// A whole EMV transaction in PP_iGetCard against pinpad-sim on a pseudo-terminal, paced at
// 19200 bit/s: selection with a menu of two applications, SDA under the 1984-bit CA key,
// offline PIN typed on the pad, GENERATE AC and the class-01 module's ARQC check. Reports the
// wall time against its floor and the library's CPU time. The floor is the line time of every
// byte on the wire (10 bits per byte at 19200 bit/s) plus the waits the library makes itself
// and the customer's pauses (the menu key, the PIN); both are counted by running the same call
// against the in-process simulator under the virtual clock, where the pad answers at once and
// only those waits take (virtual) time. The floor adds the waits to the line time in full; on
// the real line part of them passes while bytes are still on the wire, so wall/floor may come
// out below 1.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/trace.h"
#include "core/virtual_clock.h"
#include "inproc/inproc_serial.h"
#include "bench/floor.h"
#include "bench/pty_pad.h"
#include "launch/pinpad_process.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace {

const std::string kScenarios = std::string(TK_SOURCE_DIR) + "/sim/scenarios/";

std::string FileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The domestic credit card of the ready scenario, already in the slot, with a debit application
// beside its credit one (a menu of two: the customer confirms the first), and a customer who
// answers `transactions` menus and PIN prompts.
std::string Scenario(int transactions) {
    std::string text = FileText(kScenarios + "emv-domestic-credit.txt");
    // The card is in the slot from the start: every call finds it at once.
    const size_t out = text.find("card 0 out\n");
    if (out != std::string::npos) text.erase(out, 11);
    std::string keep;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("after ", 0) != 0) keep += line + "\n";
    }
    keep += "card 0 emv app A0000000043060\ncard 0 emv label DEBITO\ncard 0 emv priority 2\n";
    for (int i = 0; i < transactions; ++i) {
        keep += "after \"Selecionar\" 300 key confirm\nafter \"DIGITE A SENHA\" 600 text 1234\n";
    }
    return keep;
}

// PPTUKO-test.ini as a map of its lines, for the in-process pad.
void IniInto(sim::SimPad& pad) {
    std::istringstream in(FileText(kScenarios + "PPTUKO-test.ini"));
    std::string section;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            section = line.substr(1, line.find(']') - 1);
        } else if (size_t eq = line.find('='); eq != std::string::npos) {
            pad.ini(section, line.substr(0, eq), line.substr(eq + 1));
        }
    }
}

char g_date[] = "20250615";
char g_track2[PP_TRACK2_SIZE], g_pan[PP_PAN_SIZE], g_name[PP_NAME_SIZE];

int16_t Transaction() {
    CardRequest r{};
    r.wSize = PP_CARD_REQUEST_SIZE;
    r.iTimeout = 60;
    r.pszDate = g_date;
    r.pszTrack2 = g_track2;
    r.pszPan = g_pan;
    r.pszName = g_name;
    return PP_iGetCard(&r);
}

using tk_bench::Floor;

Floor MeasureFloor() {
    sim::SimPad pad;
    IniInto(pad);
    pad.scenario(Scenario(1));
    if (PP_iOpen() != PP_OK) return {};
    TraceSetFileName("");
    const tk_bench::FloorMeter meter;
    const int16_t rc = Transaction();
    const Floor f = meter.Read();
    PP_iClose();
    if (rc != PP_OK) return {};
    return f;
}

double CpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

constexpr int kTransactions = 3;

void BM_EmvTransaction(benchmark::State& state) {
    const Floor floor = MeasureFloor();
    if (floor.ms <= 0) return state.SkipWithError("the in-process transaction failed");
    tk_bench::PtyPad pad(Scenario(kTransactions), FileText(kScenarios + "PPTUKO-test.ini"));
    if (!pad.ok()) return state.SkipWithError("pinpad-sim did not start");
    if (PP_iOpen() != PP_OK) return state.SkipWithError("PP_iOpen failed");
    TraceSetFileName("");
    double wallMs = 0, cpuMs = 0;
    for (auto _ : state) {
        const double cpu0 = CpuMs();
        const auto start = std::chrono::steady_clock::now();
        const int16_t rc = Transaction();
        wallMs += tk_bench::MsSince(start);
        cpuMs += CpuMs() - cpu0;
        if (rc != PP_OK) return state.SkipWithError("PP_iGetCard failed");
    }
    PP_iClose();
    tk_bench::ReportFloor(state, floor, wallMs);
    state.counters["slept_ms"] = static_cast<double>(floor.sleptMs);
    state.counters["cpu_ms"] = cpuMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EmvTransaction)
    ->Iterations(kTransactions)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

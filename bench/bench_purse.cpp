// The purse against pinpad-sim on a pseudo-terminal, paced at 19200 bit/s, as a host uses it:
// the recognition of a purse card proper (PP_iGetCard, from the card in the slot to the
// balance shown) and a debit (PP_iMPDebit, the simulated customer keying the confirmation and
// the PIN at once), each as wall time beside its floor. The purse parameters come from the
// stand-in parameter library (libmpb-sim.so named in MERUPAGO.INI) with the parameter file of
// the ready purse scenarios.
//
// The floor is the line time of every byte on the wire (10 bits per byte at 19200 bit/s) plus
// the waits the library must take (its pauses, the one-second swipe wait of the card wait, its
// receive time-outs); both are counted by running the same calls against the in-process
// simulator under the virtual clock, where the pad and the cards answer at once and only the
// library's own sleeps and time-outs take (virtual) time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/virtual_clock.h"
#include "inproc/inproc_serial.h"
#include "bench/floor.h"
#include "bench/pty_pad.h"
#include "launch/pinpad_process.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace {

constexpr int kDebits = 5;  // iterations of the debit benchmark
constexpr uint32_t kAmount = 1000;
const char kDate[] = "20250615";
const char kDateTime[] = "20250615143005";

// purse_balance.txt with the card in its slot from the start (its "card 0 out" and its
// insertion taken out), a balance for every debit, and the customer's confirmation and PIN
// for `debits` debits, each keyed as soon as the pad asks.
std::string Scenario(int debits) {
    std::ifstream in(std::string(TK_SOURCE_DIR) + "/sim/scenarios/purse_balance.txt");
    std::stringstream text;
    std::string line;
    while (std::getline(in, line)) {
        if (line == "card 0 out" || line.rfind("after ", 0) == 0) continue;
        text << line << "\n";
    }
    text << "purse balance 1000000\n";
    for (int i = 0; i < debits; ++i) {
        text << "after \"VALOR A DEBITAR\" 0 key confirm\n"
             << "after \"DIGITE A SENHA\" 0 text 1234\n";
    }
    return text.str();
}

// MERUPAGO.INI naming the stand-in parameter library (bench/bench_purse and
// tools/mpbsim/libmpb-sim.so in the build tree), in a directory of its own that the library
// reads INI files from, and the parameter file of the ready purse scenarios.
class ParameterLibrary {
   public:
    ParameterLibrary() {
        dir_ = (std::filesystem::temp_directory_path() / "benchpurse-XXXXXX").string();
        if (mkdtemp(dir_.data()) == nullptr) return;
        const std::string library =
            sim::PinPadProcess::FindNextToSelf("../tools/mpbsim/libmpb-sim.so");
        std::ofstream(dir_ + "/MERUPAGO.INI") << "[MPB]\r\nDriver32=" << library << "\r\n";
        setenv("TORNIKEL_INI_DIR", dir_.c_str(), 1);
        setenv("TORNIKEL_MPB_PARAMS",
               (std::string(TK_SOURCE_DIR) + "/sim/scenarios/purse_params.txt").c_str(), 1);
        ok_ = library != "pinpad-sim";
    }
    ~ParameterLibrary() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    bool ok() const { return ok_; }

   private:
    std::string dir_;
    bool ok_ = false;
};

using tk_bench::Floor;
using tk_bench::MsSince;
using tk_bench::ReportFloor;

CardRequest PurseRequest() {
    CardRequest r{};
    r.wSize = PP_CARD_REQUEST_SIZE;
    r.iTimeout = 30;
    r.wMode = PP_MODE_PURSE;
    r.pszDate = kDate;
    return r;
}

bool ReadPurse() {
    CardRequest r = PurseRequest();
    return PP_iGetCard(&r) == PP_OK && r.wCardType == PP_CARD_PURSE;
}

bool Debit() {
    uint8_t out[PP_DEBIT_OUTPUT_SIZE_CURRENCY];
    PurseDebitRequest d{};
    d.wSize = sizeof(PurseDebitRequest);
    d.iTimeout = 30;
    d.dwAmount = kAmount;
    d.wTransNo = 1;
    d.pszDateTime = kDateTime;
    d.pOutput = out;
    return PP_iMPDebit(&d) == PP_OK && d.wLogStatus == PP_LOG_DONE;
}

// Runs `before` (not counted) and `calls` against the in-process pad and counts the wire bytes
// and the virtual time of `calls`.
Floor MeasureFloor(const std::function<bool()>& before, const std::function<bool()>& calls) {
    sim::SimPad pad;
    pad.scenario(Scenario(1));
    if (PP_iOpen() != PP_OK || !before()) return {};
    const tk_bench::FloorMeter meter;
    const bool ok = calls();
    const Floor f = meter.Read();
    PP_iClose();
    return ok ? f : Floor{};
}

// PP_iGetCard with the purse card proper in its slot: prompt, card wait, identification,
// authentication with the class-01 module, directory, the purse chosen, its data, the balance
// shown.
void BM_PurseRecognition(benchmark::State& state) {
    ParameterLibrary library;
    if (!library.ok()) return state.SkipWithError("libmpb-sim.so is not built");
    const Floor floor = MeasureFloor([] { return true; }, ReadPurse);
    if (floor.ms <= 0) return state.SkipWithError("the in-process purse card was not read");
    tk_bench::PtyPad pad(Scenario(0), "[PinPad]\r\nConfig=1CHIP");
    if (!pad.ok()) return state.SkipWithError("pinpad-sim did not start");
    if (PP_iOpen() != PP_OK) return state.SkipWithError("PP_iOpen failed");
    double wallMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!ReadPurse()) return state.SkipWithError("the purse card was not read");
        wallMs += MsSince(start);
    }
    PP_iClose();
    ReportFloor(state, floor, wallMs);
}
BENCHMARK(BM_PurseRecognition)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// PP_iMPDebit of 10,00 on the purse just read: the confirmation, the PIN verified by the card,
// the module prepared with the card's keys, the protected debit, the proof and the log entry.
void BM_PurseDebit(benchmark::State& state) {
    ParameterLibrary library;
    if (!library.ok()) return state.SkipWithError("libmpb-sim.so is not built");
    const Floor floor = MeasureFloor(ReadPurse, Debit);
    if (floor.ms <= 0) return state.SkipWithError("the in-process debit failed");
    tk_bench::PtyPad pad(Scenario(kDebits), "[PinPad]\r\nConfig=1CHIP");
    if (!pad.ok()) return state.SkipWithError("pinpad-sim did not start");
    if (PP_iOpen() != PP_OK) return state.SkipWithError("PP_iOpen failed");
    double wallMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool read = ReadPurse();
        state.ResumeTiming();
        if (!read) return state.SkipWithError("the purse card was not read");
        const auto start = std::chrono::steady_clock::now();
        if (!Debit()) return state.SkipWithError("the debit failed");
        wallMs += MsSince(start);
    }
    PP_iClose();
    ReportFloor(state, floor, wallMs);
}
BENCHMARK(BM_PurseDebit)->Iterations(kDebits)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

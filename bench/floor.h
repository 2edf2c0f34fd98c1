// The floor a benchmark's wall time is set against: what the wire bytes alone take at 19200
// bit/s (10 bits a byte) plus the virtual time the library waits, both measured against the
// in-process pad; and the counters that report a wall time against it.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "core/virtual_clock.h"
#include "inproc/inproc_serial.h"

namespace tk_bench {

constexpr double kBitsPerByte = 10.0;
constexpr double kSpeed = 19200.0;

struct Floor {
    double ms = 0;
    uint64_t bytes = 0;
    uint64_t waitsMs = 0;  // the library's sleeps and the time-outs it sits through
    uint64_t sleptMs = 0;  // of the waits: the library's own sleeps
};

// Counts the wire bytes both ways and the virtual time from its construction on.
class FloorMeter {
   public:
    FloorMeter()
        : bytes0_(WireBytes()),
          elapsed0_(sim::VirtualElapsedMs()),
          slept0_(sim::VirtualSleptMs()) {}

    Floor Read() const {
        Floor f;
        f.bytes = WireBytes() - bytes0_;
        f.waitsMs = sim::VirtualElapsedMs() - elapsed0_;
        f.sleptMs = sim::VirtualSleptMs() - slept0_;
        f.ms = static_cast<double>(f.bytes) * kBitsPerByte * 1000.0 / kSpeed +
               static_cast<double>(f.waitsMs);
        return f;
    }

   private:
    static uint64_t WireBytes() {
        return sim::SimSerialGetStats().bytesWritten + sim::SimSerialGetStats().bytesRead;
    }
    uint64_t bytes0_, elapsed0_, slept0_;
};

// The floor's counters and the wall time of the state's iterations against it.
inline void ReportFloor(benchmark::State& state, const Floor& floor, double wallMs) {
    const double n = static_cast<double>(state.iterations());
    state.counters["wire_bytes"] = static_cast<double>(floor.bytes);
    state.counters["waits_ms"] = static_cast<double>(floor.waitsMs);
    state.counters["floor_ms"] = floor.ms;
    state.counters["wall_ms"] = wallMs / n;
    state.counters["wall/floor"] = floor.ms > 0 ? wallMs / n / floor.ms : 0;
}

inline double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace tk_bench

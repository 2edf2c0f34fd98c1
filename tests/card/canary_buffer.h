// An output buffer with guard bytes on both sides, to show that nothing is written outside it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

template <int N>
struct CanaryBuffer {
    static const uint8_t kGuard = 0xA5;
    uint8_t before[8];
    uint8_t data[N];
    uint8_t after[8];

    CanaryBuffer() {
        std::memset(before, kGuard, sizeof before);
        std::memset(data, kGuard, sizeof data);
        std::memset(after, kGuard, sizeof after);
    }
    char* text() { return reinterpret_cast<char*>(data); }
    bool guardsIntact() const {
        for (int i = 0; i < 8; ++i) {
            if (before[i] != kGuard || after[i] != kGuard) return false;
        }
        return true;
    }
    // Bytes of the buffer that still hold the guard value.
    int untouched() const {
        int n = 0;
        for (int i = 0; i < N; ++i) n += data[i] == kGuard;
        return n;
    }
    std::string bytes(int n) const { return std::string(reinterpret_cast<const char*>(data), n); }
};

// Pieces shared by the fuzz targets that run library code over files or the serial line: a
// private directory for the files they write, and a clock that moves only when the library
// sleeps or a read waits.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace fuzz {

// A directory of this process for the files of the target, made once; the bare INI name is
// looked up there.
inline const std::string& WorkDir() {
    static const std::string dir = [] {
        char templ[] = "/tmp/tk-fuzz-XXXXXX";
        const char* made = mkdtemp(templ);
        std::string d = made != nullptr ? made : "/tmp";
        setenv("TORNIKEL_INI_DIR", d.c_str(), 1);
        return d;
    }();
    return dir;
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// The fake clock.
inline uint32_t g_tick = 0;
inline uint32_t FakeTick() {
    return g_tick;
}
inline void FakeSleep(uint32_t ms) {
    g_tick += ms;
}
inline uint32_t FakeSeconds() {
    return 1700000000u + g_tick / 1000u;
}
inline const PlatClockOps kFakeClock = {FakeTick, FakeSleep, FakeSeconds};

}  // namespace fuzz

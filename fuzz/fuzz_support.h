// Pieces shared by the fuzz targets that run library code over files or the serial line: a
// private directory for the files they write, and a clock that moves only when the library
// sleeps or a read waits.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace fuzz {

// A private directory of this process, removed with what is in it when the process exits;
// the bare INI name is looked up there.
inline std::string MakeWorkDir(const char* prefix) {
    std::string templ = std::string("/tmp/") + prefix + "XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) return "/tmp";
    static std::string made;
    made = templ;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    });
    setenv("TORNIKEL_INI_DIR", made.c_str(), 1);
    return made;
}

// The directory of the target's files, made once.
inline const std::string& WorkDir() {
    static const std::string dir = MakeWorkDir("tk-fuzz-");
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

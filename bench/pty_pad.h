// pinpad-sim on a pseudo-terminal for the benchmarks: started paced at the line speed with a
// scenario, and a PPTUKO.INI naming it COM1, in a directory of its own that is the current
// directory while it lives.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "launch/pinpad_process.h"

namespace tk_bench {

class PtyPad {
   public:
    // `scenario`: the scenario text; `ini`: the PPTUKO.INI lines before the port's section.
    PtyPad(const std::string& scenario, const std::string& ini) {
        dir_ = (std::filesystem::temp_directory_path() / "benchpad-XXXXXX").string();
        if (mkdtemp(dir_.data()) == nullptr) return;
        std::ofstream(dir_ + "/scenario.txt") << scenario;
        std::string error;
        // bench/bench_<area> and sim/pinpad-sim in the build tree.
        const std::string program = sim::PinPadProcess::FindNextToSelf("../sim/pinpad-sim");
        if (!pad_.start(program, {"--pace", "--scenario", dir_ + "/scenario.txt"}, &error)) {
            std::fprintf(stderr, "pinpad-sim: %s\n", error.c_str());
            return;
        }
        std::ofstream(dir_ + "/PPTUKO.INI")
            << ini << "\r\n[Ports]\r\nCOM1=" << pad_.terminal() << "\r\n";
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) != nullptr) oldCwd_ = cwd;
        ok_ = chdir(dir_.c_str()) == 0;
    }
    ~PtyPad() {
        pad_.stop();
        if (!oldCwd_.empty() && chdir(oldCwd_.c_str()) != 0) std::perror("chdir");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    PtyPad(const PtyPad&) = delete;
    PtyPad& operator=(const PtyPad&) = delete;
    bool ok() const { return ok_; }

   private:
    std::string dir_, oldCwd_;
    sim::PinPadProcess pad_;
    bool ok_ = false;
};

}  // namespace tk_bench

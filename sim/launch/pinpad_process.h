// Runs pinpad-sim as a child process for host programs and tests on a pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace sim {

class PinPadProcess {
   public:
    PinPadProcess() = default;
    ~PinPadProcess();
    PinPadProcess(const PinPadProcess&) = delete;
    PinPadProcess& operator=(const PinPadProcess&) = delete;

    // Starts `program` with `args` and reads the terminal path it prints. Returns false with
    // a message when it cannot be started or prints nothing within `waitMs`.
    bool start(const std::string& program, const std::vector<std::string>& args, std::string* error,
               int waitMs = 5000);
    // The slave side of its pseudo-terminal ("/dev/pts/7").
    const std::string& terminal() const { return terminal_; }
    // Asks it to stop (SIGTERM) and waits for it. Returns its exit status, or -1.
    int stop();
    bool running() const { return pid_ > 0; }

    // The pinpad-sim next to this program (/proc/self/exe), or "pinpad-sim" on PATH.
    static std::string FindNextToSelf(const std::string& relative = "pinpad-sim");

   private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string terminal_;
};

}  // namespace sim

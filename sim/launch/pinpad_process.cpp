/*
 * Starts the simulator with its stdout on a pipe, takes the first line as the terminal path and
 * keeps the pipe open until stop(). The child's id and the pipe end are stored before that line is
 * read, so a failed start can clean up through stop() as well. The destructor also ends there,
 * which makes a second stop() harmless.
 */
#include "launch/pinpad_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace sim {

PinPadProcess::~PinPadProcess() {
    stop();
}

bool PinPadProcess::start(const std::string& program, const std::vector<std::string>& args,
                          std::string* error, int waitMs) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers refer into the strings of `all`, which must stay unchanged until execvp has
    // run.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        close(pipeFds[0]);
        close(pipeFds[1]);
        return false;
    }
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    // While the parent held this write end, read() would not report end of file after the child's
    // death.
    close(pipeFds[1]);
    pid_ = pid;
    out_ = pipeFds[0];

    // The first line it prints is the terminal's path.
    std::string line;
    // A line may arrive in pieces; waitMs applies to each wait for more.
    while (line.find('\n') == std::string::npos) {
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0) break;
        char buf[256];
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    const size_t end = line.find('\n');
    if (end == std::string::npos || end == 0) {
        *error = "no terminal path from " + program;
        stop();
        return false;
    }
    terminal_ = line.substr(0, end);
    return true;
}

int PinPadProcess::stop() {
    // Also keeps kill() from getting -1, which would signal every process it may reach.
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    int result = -1;
    // A child ended by the signal itself has no exit status, so the result stays -1.
    if (waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) result = WEXITSTATUS(status);
    pid_ = -1;
    if (out_ >= 0) close(out_);
    out_ = -1;
    return result;
}

std::string PinPadProcess::FindNextToSelf(const std::string& relative) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto candidate = self.parent_path() / relative;
        if (std::filesystem::exists(candidate, ec)) return candidate.lexically_normal().string();
    }
    return "pinpad-sim";
}

}  // namespace sim

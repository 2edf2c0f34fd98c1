// POSIX serial back end: a tty device (a real port or the pseudo-terminal of a simulator).
//
// Port n is the device named by key "COM<n>" of section "Ports" in the ports file
// (PlatSetPortsFile), else /dev/ttyS<n-1>. The descriptor is non-blocking; reads wait with
// poll() while the native clock is in force. With a replaced clock (tests) a read never waits
// in real time: it checks the line and sleeps on the installed clock instead, 25 ms per round
// for a time-out of 100 ms or more and 1 ms otherwise, so that simulated time moves on.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"
#include "platform/posix_serial.h"

namespace {

// Total time a write may wait for room in the output queue.
enum { WRITE_TIMEOUT_MS = 5000 };

// A handle is the descriptor + 1; this bit marks a line whose parity errors the kernel marks
// in the input (a real port with parity, PARMRK).
const PlatHandle kParityMarked = static_cast<PlatHandle>(1) << 30;

int FdOf(PlatHandle handle) {
    handle &= ~kParityMarked;
    return handle == 0 ? -1 : static_cast<int>(static_cast<intptr_t>(handle - 1));
}

bool ParityMarked(PlatHandle handle) {
    return (handle & kParityMarked) != 0;
}

// Linux pseudo-terminal slaves have majors 136 to 143 (UNIX98 ptys).
bool IsPseudoTerminal(int fd) {
    struct stat st = {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

// Monotonic milliseconds that do not wrap, for the waits of this file.
uint64_t MonotonicMs() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

bool SpeedCode(uint32_t speed, speed_t* code) {
    static const struct {
        uint32_t speed;
        speed_t code;
    } kSpeeds[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                   {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
    for (const auto& s : kSpeeds) {
        if (s.speed == speed) {
            *code = s.code;
            return true;
        }
    }
    return false;
}

// Pseudo-terminals and some adapters lack the modem-line and exclusivity ioctls: not an error.
void OptionalIoctl(int fd, unsigned long request, int* arg) {
    int r;
    do {
        r = arg != nullptr ? ioctl(fd, request, arg) : ioctl(fd, request);
    } while (r < 0 && errno == EINTR);
}

}  // namespace

int16_t PosixLineTermios(const PlatLineSettings* settings, termios* out, bool checkParity) {
    termios& tio = *out;
    speed_t speed;
    if (!SpeedCode(settings->dwSpeed, &speed)) return PLAT_BAD_SETTINGS;
    // Turn off all line discipline processing: a raw byte channel.
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    switch (settings->bDataBits) {
        case 5:
            tio.c_cflag |= CS5;
            break;
        case 6:
            tio.c_cflag |= CS6;
            break;
        case 7:
            tio.c_cflag |= CS7;
            break;
        case 8:
            tio.c_cflag |= CS8;
            break;
        default:
            return PLAT_BAD_SETTINGS;
    }
    switch (settings->bParity) {
        case 0:
            break;
        case 1:
            tio.c_cflag |= PARENB;
            break;
        case 2:
            tio.c_cflag |= PARENB | PARODD;
            break;
        default:
            return PLAT_BAD_SETTINGS;
    }
    if (settings->bStopBits == 2) {
        tio.c_cflag |= CSTOPB;
    } else if (settings->bStopBits != 1) {
        return PLAT_BAD_SETTINGS;
    }
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | PARMRK | IGNPAR | ISTRIP);
    // On a real port with parity a damaged byte is marked in the input (FF 00 x), and the read
    // gives it as 0xFF, as the Windows port's error character does.
    if (checkParity && settings->bParity != 0) tio.c_iflag |= INPCK | PARMRK;
    // With O_NONBLOCK a read returns at once: a byte, EAGAIN when there is none, 0 only at
    // a hang-up (VMIN 0 would make an empty line look like a hang-up). Waiting is poll()'s.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) {
        return PLAT_BAD_SETTINGS;
    }
    return PLAT_OK;
}

namespace {

// Raw line at the given settings. *marked tells whether parity errors are marked in the input.
// A pseudo-terminal carries no character size and no parity (Linux forces 8 bits, no parity,
// and glibc's tcsetattr refuses a setting that did not take): there the bytes pass unchanged,
// the seven-bit mode of the frame layer strips bit 7, and the line is set to 8 bits without
// parity when the asked setting is refused. Returns 0, -8 (settings refused) or -80 (not a tty).
int16_t ApplySettings(int fd, const PlatLineSettings* settings, bool* marked) {
    *marked = false;
    termios tio = {};
    if (tcgetattr(fd, &tio) != 0) return PLAT_PORT;
    const bool pty = IsPseudoTerminal(fd);
    int16_t r = PosixLineTermios(settings, &tio, !pty);
    if (r != PLAT_OK) return r;
    if (tcsetattr(fd, TCSANOW, &tio) == 0) {
        *marked = !pty && settings->bParity != 0;
        return PLAT_OK;
    }
    if (!pty) return PLAT_BAD_SETTINGS;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD);
    tio.c_cflag |= CS8;
    return tcsetattr(fd, TCSANOW, &tio) == 0 ? PLAT_OK : PLAT_BAD_SETTINGS;
}

// Leaves exclusive mode and closes. Exclusive mode outlives the descriptor while another one
// (a simulator's) holds the terminal open: without this, the next open of the port by a
// non-root user would fail. Returns close()'s result.
int CloseLine(int fd) {
    OptionalIoctl(fd, TIOCNXCL, nullptr);
    // The descriptor is released even when close() reports an error (EINTR included).
    return close(fd);
}

enum { kPathMax = 1023 };

// The device path of port n into path (kPathMax + 2 bytes). Returns false when the ports
// file's path is longer than kPathMax characters.
bool PortPath(int16_t port, char* path, uint32_t size) {
    char key[16];
    std::snprintf(key, sizeof key, "COM%d", static_cast<int>(port));
    path[0] = '\0';
    const char* ports = PlatPortsFile();
    if (ports[0] != '\0' && PlatIniGetString("Ports", key, "", path, size, ports) > kPathMax) {
        path[0] = '\0';
        return false;
    }
    if (path[0] == '\0') std::snprintf(path, size, "/dev/ttyS%d", static_cast<int>(port) - 1);
    return true;
}

int16_t PosixOpen(int16_t port, const PlatLineSettings* settings, PlatHandle* handle) {
    *handle = 0;
    if (port < 1 || settings == nullptr) return PLAT_BAD_SETTINGS;
    char path[kPathMax + 2];
    if (!PortPath(port, path, sizeof path)) return PLAT_PORT;  // never under a cut path
    int fd;
    do {
        fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return PLAT_PORT;
    // No sharing, like the Windows port: an advisory lock against other users of this
    // library (root passes TIOCEXCL), and TIOCEXCL against everyone else.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(fd);
        return PLAT_PORT;
    }
    OptionalIoctl(fd, TIOCEXCL, nullptr);
    bool marked = false;
    int16_t r = ApplySettings(fd, settings, &marked);
    if (r != PLAT_OK) {
        CloseLine(fd);
        return r;
    }
    // DTR and RTS on.
    int lines = TIOCM_DTR | TIOCM_RTS;
    OptionalIoctl(fd, TIOCMBIS, &lines);
    *handle = (static_cast<PlatHandle>(fd) + 1) | (marked ? kParityMarked : 0);
    return PLAT_OK;
}

int16_t PosixClose(PlatHandle handle) {
    int fd = FdOf(handle);
    if (fd < 0) return PLAT_CLOSE_FAILED;
    return CloseLine(fd) == 0 ? PLAT_OK : PLAT_CLOSE_FAILED;
}

int16_t PosixWrite(PlatHandle handle, const uint8_t* bytes, int16_t length) {
    int fd = FdOf(handle);
    if (fd < 0 || length < 0 || (bytes == nullptr && length > 0)) return PLAT_WRITE;
    size_t done = 0;
    size_t total = static_cast<size_t>(length);
    uint64_t start = MonotonicMs();
    while (done < total) {
        ssize_t n = write(fd, bytes + done, total - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return PLAT_WRITE;
        // Output queue full: wait for room, at most WRITE_TIMEOUT_MS in all.
        uint64_t elapsed = MonotonicMs() - start;
        if (elapsed >= WRITE_TIMEOUT_MS) return PLAT_WRITE;
        pollfd p = {fd, POLLOUT, 0};
        int r = poll(&p, 1, static_cast<int>(WRITE_TIMEOUT_MS - elapsed));
        if (r < 0 && errno != EINTR) return PLAT_WRITE;
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return PLAT_WRITE;
    }
    return PLAT_OK;
}

int16_t PosixReadRaw(PlatHandle handle, uint32_t timeoutMs, uint8_t* out);

// Outcomes of one read attempt.
enum { kReadLost = -1, kReadNone = 0, kReadByte = 1 };
constexpr uint32_t kPollTimeoutMs = 1;

// One read attempt. Returns 1 for a byte, 0 when none is there, -1 when the line is lost.
int ReadAttempt(int fd, uint8_t* out) {
    for (;;) {
        ssize_t n = read(fd, out, 1);
        if (n == 1) return kReadByte;
        if (n == 0) return kReadLost;  // end of file: the other side hung up
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return kReadNone;
        return kReadLost;  // EIO (a pseudo-terminal whose master closed), EBADF, ENXIO...
    }
}

// On a parity-marked line a 0xFF byte starts a mark: FF FF is a 0xFF received as such, FF 00 x
// the byte x received with a parity error. The kernel queues a mark whole, so its other bytes
// are read at once. Either way the byte read is 0xFF.
void Unmark(int fd) {
    uint8_t next = 0;
    if (ReadAttempt(fd, &next) == kReadByte && next == 0x00) ReadAttempt(fd, &next);
}

int16_t PosixReadByte(PlatHandle handle, uint32_t timeoutMs, uint8_t* out) {
    const int16_t r = PosixReadRaw(handle, timeoutMs, out);
    if (r == PLAT_OK && ParityMarked(handle) && *out == 0xFF) Unmark(FdOf(handle));
    return r;
}

int16_t PosixReadRaw(PlatHandle handle, uint32_t timeoutMs, uint8_t* out) {
    int fd = FdOf(handle);
    if (fd < 0 || out == nullptr) return PLAT_PORT;
    // The link's poll for a message waiting (a 1 ms time-out) is one read attempt: it must not
    // cost a wait before every transmission.
    if (timeoutMs <= kPollTimeoutMs) {
        const int got = ReadAttempt(fd, out);
        return got > 0 ? PLAT_OK : got == 0 ? PLAT_BYTE_TIMEOUT : PLAT_PORT;
    }
    if (!PlatClockIsNative()) {
        uint32_t start = PlatTickMs();
        uint32_t pause = timeoutMs >= 100 ? 25 : 1;
        for (;;) {
            int got = ReadAttempt(fd, out);
            if (got != 0) return got > 0 ? PLAT_OK : PLAT_PORT;
            // The elapsed time, unsigned: correct across the wrap of the tick counter.
            if (PlatTickMs() - start >= timeoutMs) return PLAT_BYTE_TIMEOUT;
            PlatSleepMs(pause);
        }
    }
    uint64_t start = MonotonicMs();
    for (;;) {
        int got = ReadAttempt(fd, out);
        if (got != 0) return got > 0 ? PLAT_OK : PLAT_PORT;
        uint64_t elapsed = MonotonicMs() - start;
        if (elapsed >= timeoutMs) return PLAT_BYTE_TIMEOUT;
        pollfd p = {fd, POLLIN, 0};
        int r = poll(
            &p, 1,
            static_cast<int>(timeoutMs - elapsed > 0x7FFFFFFF ? 0x7FFFFFFF : timeoutMs - elapsed));
        if (r < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return PLAT_PORT;
        }
        // A hang-up without data left to read: the line is gone.
        if (r > 0 && (p.revents & POLLIN) == 0 &&
            (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return PLAT_PORT;
        }
    }
}

// What the library has written goes out first (the last NAK or EOT of an exchange): the output
// queue is drained, at most WRITE_TIMEOUT_MS, then the input is discarded. Only output that
// did not drain in that time is discarded with it. (A pseudo-terminal reports an empty output
// queue at once; flushing its output would throw away what the peer has not read yet.)
int16_t PosixPurge(PlatHandle handle) {
    int fd = FdOf(handle);
    if (fd < 0) return PLAT_CLOSE_FAILED;
    const uint64_t start = MonotonicMs();
    for (;;) {
        int queued = 0;
        if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
        if (MonotonicMs() - start >= WRITE_TIMEOUT_MS) {
            return tcflush(fd, TCIOFLUSH) == 0 ? PLAT_OK : PLAT_CLOSE_FAILED;
        }
        PlatNativeSleepMs(1);
    }
    return tcflush(fd, TCIFLUSH) == 0 ? PLAT_OK : PLAT_CLOSE_FAILED;
}

const PlatSerialOps kNativeSerial = {PosixOpen, PosixClose, PosixWrite, PosixReadByte, PosixPurge};

}  // namespace

bool PlatPortPathFits(int16_t port) {
    char path[kPathMax + 2];
    return PortPath(port, path, sizeof path);
}

PlatHandle PosixMarkParityForTests(PlatHandle handle) {
    return handle | kParityMarked;
}

const PlatSerialOps* PlatNativeSerial() {
    return &kNativeSerial;
}

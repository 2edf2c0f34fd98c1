// Platform layer: the only place that knows whether the library runs on Win32 or POSIX.
//
// Everything above src/platform/ reaches the operating system through these functions:
// serial line, INI reading, file attributes, run-time library loading, clocks and sleeps.
// The serial line and the clock are tables of function pointers so that a test (or the
// in-process PIN-pad simulator) can replace them; the defaults are the native back ends.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Serial line
// ---------------------------------------------------------------------------------------------

// Handle of an open serial line: the Win32 file handle or the POSIX file descriptor + 1
// (never 0 while open).
typedef uintptr_t PlatHandle;

// Line parameters, already validated by the link layer.
struct PlatLineSettings {
    uint32_t dwSpeed;     // bit/s
    uint8_t bDataBits;    // 5 to 8
    uint8_t bParity;      // 0 none, 1 even, 2 odd
    uint8_t bStopBits;    // 1 or 2
    const char* pszMode;  // Windows mode text, for example "19200,e,7,1"
};

// Result codes of the serial operations (the link layer's own numbers).
enum : int16_t {
    PLAT_OK = 0,
    PLAT_CLOSE_FAILED = -2,   // close or purge failed
    PLAT_BAD_SETTINGS = -8,   // the line settings cannot be applied
    PLAT_PORT = -80,          // the port cannot be opened, or was lost
    PLAT_BYTE_TIMEOUT = -81,  // no byte within the time-out
    PLAT_WRITE = -84,         // write failed or was short
};

struct PlatSerialOps {
    // Opens port number `port` (1 = COM1). Sets *handle on success.
    // Returns 0, -80 (cannot open) or -8 (settings refused).
    int16_t (*open)(int16_t port, const PlatLineSettings* settings, PlatHandle* handle);
    // Returns 0 or -2.
    int16_t (*close)(PlatHandle handle);
    // Writes the whole block. Returns 0 or -84.
    int16_t (*write)(PlatHandle handle, const uint8_t* bytes, int16_t length);
    // Reads one byte, waiting at most `timeoutMs`. Returns 0, -81 (time-out) or -80 (lost).
    int16_t (*readByte)(PlatHandle handle, uint32_t timeoutMs, uint8_t* out);
    // Discards pending input and output. Returns 0 or -2.
    int16_t (*purge)(PlatHandle handle);
};

// POSIX: the INI file whose section "Ports" maps port n (key "COM<n>") to a device path;
// without such a key port n is /dev/ttyS<n-1>. The configuration step sets it to the current
// configuration file name. Win32 ignores it (port n is \\.\COM<n>). The name is copied; null
// or a name longer than 1023 characters clears it.
void PlatSetPortsFile(const char* iniName);
// The name last set by PlatSetPortsFile ("" when none).
const char* PlatPortsFile();
// POSIX: false when the device path that the ports file gives port n is longer than 1023
// characters; such a port is never opened under its cut path (open gives -80). Win32: true.
bool PlatPortPathFits(int16_t port);

// The serial operations in force (the native back end unless replaced).
const PlatSerialOps* PlatSerial();
// Replaces the serial back end; null restores the native one.
void PlatSetSerial(const PlatSerialOps* ops);
// The native back end of this build (Win32 or POSIX).
// Win32: \\.\COM<n>, never blocking reads polled every 25 ms (no pause for time-outs below
// 100 ms), loss of the line reported by a failed read whose error says the handle or device
// is gone. POSIX: the device from the ports file, opened exclusively (flock and TIOCEXCL) as a
// raw line at 1200 to 115200 bit/s; reads wait with poll() under the native clock and sleep on
// a replaced clock (25 ms, or 1 ms below 100 ms) so that simulated time moves; a hang-up or a
// closed descriptor gives -80; writes wait at most 5 s in all for room in the output queue.
const PlatSerialOps* PlatNativeSerial();

// ---------------------------------------------------------------------------------------------
// Clock and sleep
// ---------------------------------------------------------------------------------------------

struct PlatClockOps {
    uint32_t (*tickMs)();       // millisecond tick counter, wraps at 2^32
    void (*sleepMs)(uint32_t);  // millisecond sleep
    uint32_t (*timeSeconds)();  // system clock: seconds since 1 January 1970
};

const PlatClockOps* PlatClock();
// Replaces the clock; null restores the native one.
void PlatSetClock(const PlatClockOps* ops);
// The native clock of this build: the monotonic tick (CLOCK_MONOTONIC in ms, truncated to
// 32 bits; GetTickCount on Win32), nanosleep/Sleep and time().
const PlatClockOps* PlatNativeClock();
// The native tick and sleep of this build, defined by its back end.
uint32_t PlatNativeTickMs();
void PlatNativeSleepMs(uint32_t ms);
// True while the native clock is in force. The serial back ends wait in real time with the
// native clock and advance a replaced clock by sleeping on it.
inline bool PlatClockIsNative() {
    return PlatClock() == PlatNativeClock();
}

inline uint32_t PlatTickMs() {
    return PlatClock()->tickMs();
}
inline void PlatSleepMs(uint32_t ms) {
    PlatClock()->sleepMs(ms);
}
inline uint32_t PlatTimeSeconds() {
    return PlatClock()->timeSeconds();
}

// ---------------------------------------------------------------------------------------------
// Files and configuration
// ---------------------------------------------------------------------------------------------

// True when the attributes of the file can be read (the file or directory exists).
// On POSIX a backslash in the name is taken as '/'.
bool PlatFileExists(const char* path);

// Opens a file with fopen() semantics; on POSIX backslashes in the name are taken as '/'.
// Returns null when it cannot be opened.
void* PlatFileOpen(const char* path, const char* mode);  // returns FILE*

// Reads a string from an INI file with the semantics of GetPrivateProfileStringA:
// section and key case-insensitive after trimming, the first section and key of a name count,
// the value trimmed of blanks and freed of one pair of matching quotes, a ';' inside a value
// kept, a missing key, section or file gives `def` (null: "") with trailing blanks trimmed, a
// value longer than the buffer is cut to size - 1 characters and terminated; size 0 writes
// nothing. A file name without a path is looked up in the Windows directory (Win32) or in
// PlatIniDirectory() (POSIX); on POSIX backslashes in a path are taken as '/' and lines of
// any length are read without truncation (src/platform/posix_ini.cpp has the line rules).
// Win32 hands the call to GetPrivateProfileStringA, so section and key must not be null there
// (POSIX gives the default). Returns the number of characters copied, without the NUL.
uint32_t PlatIniGetString(const char* section, const char* key, const char* def, char* out,
                          uint32_t size, const char* fileName);

// POSIX: the directory in which an INI name without a path is looked up: "/etc", or the
// directory named by the environment variable TORNIKEL_INI_DIR when it is set and not empty
// (read at every call). Win32: the Windows directory.
const char* PlatIniDirectory();

// ---------------------------------------------------------------------------------------------
// Run-time libraries
// ---------------------------------------------------------------------------------------------

typedef void* PlatLibrary;
typedef void (*PlatProc)();

// Loads a library by name. Win32: LoadLibraryA and its search order. POSIX: a name with a
// '/' or '\\' is a path (backslashes taken as '/'); a bare name is searched by dlopen's rules
// (RTLD_NOW | RTLD_LOCAL) and then, like the Windows search of the current directory, as
// "./name". Returns null on failure.
PlatLibrary PlatLibLoad(const char* name);
// Returns the entry point, or null when it is missing or lib is null.
PlatProc PlatLibSymbol(PlatLibrary lib, const char* name);
// Unloads the library; null is ignored.
void PlatLibFree(PlatLibrary lib);

// ---------------------------------------------------------------------------------------------
// The lock of the exports
// ---------------------------------------------------------------------------------------------

// One process-wide recursive lock: every export holds it for its whole call, so that calls
// from several threads run one after the other; the thread that holds it may take it again
// (an abort callback that calls an export from inside a wait).
void PlatExportLock();
void PlatExportUnlock();

// Win32 serial back end: the COM port through the Windows communications functions.
//
// Reads never block: the port's time-outs make ReadFile return at once with what is there,
// and PortReadByte's waiting is a polling loop with 25 ms pauses (none for time-outs below
// 100 ms). This works on real ports and under Wine, whose WaitCommEvent fails on a
// pseudo-terminal. Other read failures count as empty reads.
#include <windows.h>

#include <cstdio>

#include "platform/platform.h"

namespace {

const uint32_t kWriteTimeoutMs = 5000;

HANDLE HandleOf(PlatHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// Steps after CreateFileA. Returns 0, -80 (mask, queues or time-outs refused) or -8.
int16_t Configure(HANDLE port, const PlatLineSettings* settings) {
    if (!SetCommMask(port, EV_RXCHAR)) return PLAT_PORT;
    if (!SetupComm(port, 1024, 512)) return PLAT_PORT;
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = MAXDWORD;  // with both totals 0: return at once
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    if (!SetCommTimeouts(port, &timeouts)) return PLAT_PORT;

    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    if (settings->pszMode == nullptr || !BuildCommDCBA(settings->pszMode, &dcb)) {
        return PLAT_BAD_SETTINGS;
    }
    // Parity check, continue-on-XOFF and abort-on-error stay as the mode text set them.
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = TRUE;
    dcb.ErrorChar = static_cast<char>(0xFF);
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.XonLim = 100;
    dcb.XoffLim = 100;
    if (!SetCommState(port, &dcb)) return PLAT_BAD_SETTINGS;
    return PLAT_OK;
}

int16_t Win32Open(int16_t port, const PlatLineSettings* settings, PlatHandle* handle) {
    *handle = 0;
    if (port < 1 || settings == nullptr) return PLAT_BAD_SETTINGS;
    // The "\\.\" prefix reaches ports above COM9 too.
    char name[24];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", static_cast<int>(port));
    HANDLE h =
        CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return PLAT_PORT;
    int16_t r = Configure(h, settings);
    if (r != PLAT_OK) {
        CloseHandle(h);
        return r;
    }
    *handle = reinterpret_cast<PlatHandle>(h);
    return PLAT_OK;
}

int16_t Win32Close(PlatHandle handle) {
    return CloseHandle(HandleOf(handle)) ? PLAT_OK : PLAT_CLOSE_FAILED;
}

int16_t Win32Write(PlatHandle handle, const uint8_t* bytes, int16_t length) {
    if (length < 0 || (bytes == nullptr && length > 0)) return PLAT_WRITE;
    DWORD written = 0;
    if (!WriteFile(HandleOf(handle), bytes, static_cast<DWORD>(length), &written, nullptr)) {
        return PLAT_WRITE;
    }
    return written == static_cast<DWORD>(length) ? PLAT_OK : PLAT_WRITE;
}

int16_t Win32ReadByte(PlatHandle handle, uint32_t timeoutMs, uint8_t* out) {
    if (out == nullptr) return PLAT_PORT;
    uint32_t start = PlatTickMs();
    uint32_t pause = timeoutMs >= 100 ? 25 : 0;
    // A replaced clock moves only when slept on: give it 1 ms per round for short time-outs.
    if (pause == 0 && !PlatClockIsNative()) pause = 1;
    for (;;) {
        DWORD got = 0;
        if (ReadFile(HandleOf(handle), out, 1, &got, nullptr)) {
            if (got == 1) return PLAT_OK;
        } else {
            // A closed handle, or a port device that has gone away (an unplugged adapter).
            DWORD error = GetLastError();
            if (error == ERROR_INVALID_HANDLE || error == ERROR_DEVICE_NOT_CONNECTED ||
                error == ERROR_DEVICE_REMOVED) {
                return PLAT_PORT;
            }
        }
        // The link's poll for a message waiting (a 1 ms time-out) is one read attempt: the tick
        // counter's steps are coarser than the time-out.
        if (timeoutMs <= 1) return PLAT_BYTE_TIMEOUT;
        // The elapsed time, unsigned: correct across the wrap of the tick counter.
        if (PlatTickMs() - start >= timeoutMs) return PLAT_BYTE_TIMEOUT;
        if (pause != 0) PlatSleepMs(pause);
    }
}

// What the library has written goes out first (the last NAK or EOT of an exchange): the
// transmit queue is drained, at most the write time-out, before both sides are purged.
int16_t Win32Purge(PlatHandle handle) {
    const uint32_t start = PlatNativeTickMs();
    for (;;) {
        COMSTAT status = {};
        DWORD errors = 0;
        if (!ClearCommError(HandleOf(handle), &errors, &status) || status.cbOutQue == 0) break;
        if (PlatNativeTickMs() - start >= kWriteTimeoutMs) break;
        Sleep(1);
    }
    return PurgeComm(HandleOf(handle),
                     PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)
               ? PLAT_OK
               : PLAT_CLOSE_FAILED;
}

const PlatSerialOps kNativeSerial = {Win32Open, Win32Close, Win32Write, Win32ReadByte, Win32Purge};

}  // namespace

bool PlatPortPathFits(int16_t) {
    return true;  // \\.\COM<n> always fits
}

const PlatSerialOps* PlatNativeSerial() {
    return &kNativeSerial;
}

/*
 * Passes bytes to one of two back ends and hides which one is in use. PortOpen makes the choice
 * from the driver name and the refusal flag; from then on a non-null s_driver.module sends each
 * call to the driver library, and a null one sends it to the native port. The driver state is
 * shared by the whole process, so the handle matters only to the native port. Driver results pass
 * through unchanged, while native close, write and purge failures are each folded into one link
 * code.
 */
#include "link/port.h"

#include <cstdio>

#include "link/codes.h"
#include "link/serial_driver.h"

namespace {

// The serial driver library while one is loaded; its entry points may be missing.
struct DriverLibrary {
    PlatLibrary module;
    PFN_iSerialOpen pfnOpen;
    PFN_iSerialClose pfnClose;
    PFN_iSerialTxBlk pfnTxBlk;
    PFN_iSerialRxBlk pfnRxBlk;
    PFN_iSerialClear pfnClear;
};

DriverLibrary s_driver = {};

// The driver library named by the caller (the host session reads it from its configuration).
char s_driverName[PORT_DRIVER_NAME_SIZE] = "";
// Kept apart from the empty name, which would select the native port instead of failing the open.
bool s_driverRefused = false;

// Needs s_driver.module to be set already; a null result marks an entry point as missing.
template <typename Fn>
Fn DriverSymbol(const char* name) {
    return reinterpret_cast<Fn>(PlatLibSymbol(s_driver.module, name));
}

// Clears the entry points together with the module, since they point into the library and must not
// be called once it is released.
void DriverUnload() {
    if (s_driver.module != nullptr) PlatLibFree(s_driver.module);
    s_driver = DriverLibrary{};
}

// Loads the driver library and opens its line. Returns 0, -6, -3 or iSerialOpen's result.
int16_t DriverOpen(const char* name, int16_t port, uint32_t speed, uint16_t format,
                   PortHandle* handle) {
    // A library still loaded by another open line is released only after the new load, so
    // that its reference count never drops to zero in between.
    PlatLibrary previous = s_driver.module;
    // Cleared before the load, so that a failed load leaves no entry points of the previous
    // library behind.
    s_driver = DriverLibrary{};
    s_driver.module = PlatLibLoad(name);
    if (previous != nullptr) PlatLibFree(previous);
    if (s_driver.module == nullptr) return LNK_NO_DRIVER;
    s_driver.pfnOpen = DriverSymbol<PFN_iSerialOpen>("iSerialOpen");
    s_driver.pfnClose = DriverSymbol<PFN_iSerialClose>("iSerialClose");
    s_driver.pfnTxBlk = DriverSymbol<PFN_iSerialTxBlk>("iSerialTxBlk");
    s_driver.pfnRxBlk = DriverSymbol<PFN_iSerialRxBlk>("iSerialRxBlk");
    s_driver.pfnClear = DriverSymbol<PFN_iSerialClear>("iSerialClear");
    // Only iSerialOpen is required here. Another missing entry point is reported with -3 by the
    // call that needs it.
    if (s_driver.pfnOpen == nullptr) {
        DriverUnload();
        return LNK_NO_DRIVER_FN;
    }
    // Speed and format go to the driver as they are, without the checks of PortLineSettings.
    int16_t r = s_driver.pfnOpen(speed, format);
    if (r != 0) {
        DriverUnload();
        return r;
    }
    *handle = static_cast<PortHandle>(static_cast<uint32_t>(static_cast<int32_t>(port) * 10));
    return 0;
}

}  // namespace

// Splits the format word into its codes: 0x0101 has data code 1 (8 - 1 = 7 bits), stop code 0 (1
// bit) and parity code 1 ('e'). The settings keep a pointer to modeText, so that buffer must live
// as long as they are used.
int16_t PortLineSettings(uint32_t speed, uint16_t format, char* modeText,
                         PlatLineSettings* settings) {
    static const char kParity[] = {'n', 'e', 'o'};
    unsigned dataCode = format & 0x0F;
    unsigned stopCode = (format >> 4) & 0x0F;
    unsigned parityCode = (format >> 8) & 0xFF;
    // Comes before the parity code is used as an index into kParity and before anything is
    // written, so a refused word leaves both outputs unchanged.
    if (parityCode > 2 || dataCode > 3 || stopCode > 1) return LNK_PARAM;
    unsigned dataBits = 8 - dataCode;
    unsigned stopBits = 1 + stopCode;
    // The Windows mode parser reads "speed,parity,data,stop".
    std::snprintf(modeText, PORT_MODE_TEXT_SIZE, "%lu,%c,%u,%u", static_cast<unsigned long>(speed),
                  kParity[parityCode], dataBits, stopBits);
    settings->dwSpeed = speed;
    settings->bDataBits = static_cast<uint8_t>(dataBits);
    settings->bParity = static_cast<uint8_t>(parityCode);
    settings->bStopBits = static_cast<uint8_t>(stopBits);
    settings->pszMode = modeText;
    return 0;
}

void PortRefuseDriverLibrary() {
    s_driverName[0] = '\0';
    s_driverRefused = true;
}

void PortSetDriverLibrary(const char* name) {
    s_driverRefused = false;
    // Takes effect at the next PortOpen; a line already open keeps its back end.
    std::snprintf(s_driverName, sizeof s_driverName, "%s", name != nullptr ? name : "");
}

int16_t PortOpen(int16_t port, uint32_t speed, uint16_t format, PortHandle* handle) {
    *handle = 0;
    // Tested before the name, which is empty after a refusal and would otherwise lead to the
    // native port.
    if (s_driverRefused) return LNK_NO_DRIVER;
    if (s_driverName[0] != '\0') return DriverOpen(s_driverName, port, speed, format, handle);
    // Applies to the native port only; the driver path has already returned.
    if (port < 1) return LNK_PARAM;
    char modeText[PORT_MODE_TEXT_SIZE];
    PlatLineSettings settings;
    int16_t r = PortLineSettings(speed, format, modeText, &settings);
    if (r != 0) return r;
    PlatHandle h = 0;
    r = PlatSerial()->open(port, &settings, &h);
    if (r != 0) return r;
    *handle = h;
    return 0;
}

int16_t PortClose(PortHandle handle) {
    if (s_driver.module != nullptr) {
        // The driver's close has to run before the unload, as its code lies in the library; the
        // result is saved across it.
        int16_t r = s_driver.pfnClose != nullptr ? s_driver.pfnClose()
                                                 : static_cast<int16_t>(LNK_NO_DRIVER_FN);
        DriverUnload();
        return r;
    }
    return PlatSerial()->close(handle) == 0 ? 0 : LNK_CLOSE_FAILED;
}

int16_t PortWrite(PortHandle handle, const uint8_t* bytes, int16_t length) {
    // Must come before the cast below, which would turn -1 into 4294967295 bytes.
    if (length < 0) return LNK_PARAM;
    if (s_driver.module != nullptr) {
        if (s_driver.pfnTxBlk == nullptr) return LNK_NO_DRIVER_FN;
        return s_driver.pfnTxBlk(bytes, static_cast<uint32_t>(length));
    }
    return PlatSerial()->write(handle, bytes, length) == 0 ? 0 : LNK_WRITE;
}

int16_t PortReadByte(PortHandle handle, uint32_t timeoutMs, uint8_t* out) {
    if (s_driver.module != nullptr) {
        if (s_driver.pfnRxBlk == nullptr) return LNK_NO_DRIVER_FN;
        uint32_t scratch = 0;  // the driver may write it; not read afterwards
        return s_driver.pfnRxBlk(timeoutMs, 1, out, &scratch);
    }
    // Unlike write and purge, the native result is passed on as it is, so that the caller can tell
    // a time-out from a lost line.
    return PlatSerial()->readByte(handle, timeoutMs, out);
}

int16_t PortPurge(PortHandle handle) {
    if (s_driver.module != nullptr) {
        if (s_driver.pfnClear == nullptr) return LNK_NO_DRIVER_FN;
        return s_driver.pfnClear();
    }
    return PlatSerial()->purge(handle) == 0 ? 0 : LNK_CLOSE_FAILED;
}

void PortSleep(int16_t ms) {
    // Without the test, -1 would become a sleep of about 49 days.
    PlatSleepMs(ms > 0 ? static_cast<uint32_t>(ms) : 0u);
}

bool PortDriverLoaded() {
    return s_driver.module != nullptr;
}

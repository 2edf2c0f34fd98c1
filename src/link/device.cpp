#include "link/device.h"

#include <cstdio>
#include <cstring>

#include "link/codes.h"
#include "link/diag.h"
#include "link/frame.h"
#include "link/port.h"

namespace {

DeviceRecord s_devices[DEVICE_MAX];
int s_current = 0;

// Firmware dates (YYMMDD at the start of the identification) from which features exist.
const char kDateKeyBuffer[] = "001121";
const char kDateFirmwareSetting[] = "020606";
const char kDateBinaryMode[] = "020214";

const uint32_t kProbeSpeeds[] = {DEV_SPEED_19200, DEV_SPEED_1200, DEV_SPEED_9600};
const uint32_t kTargetSpeed = DEV_SPEED_19200;

const int16_t kFirstAttemptPauseMs = 200;
const int16_t kRetryPauseMs = 1000;
const int16_t kSpeedChangeSettleMs = 500;
const int16_t kSpeedChangeProbePauseMs = 1000;
const uint32_t kMagOffFrameWaitMs = 200;
const uint32_t kIdentificationWaitMs = 1000;

// What the device configuration text says about the line.
struct LineChoice {
    int16_t iPort;
    uint16_t wMode;
    uint32_t dwSpeed;  // 0: probed
    char cModel;
};

// Returns 0, or -8 for an unknown model letter.
int16_t ParseConfig(const char* config, LineChoice* choice) {
    size_t length = strnlen(config, DEVICE_NAME_MAX);
    if (length < 2) return LNK_PARAM;  // no model letter
    choice->iPort = DevicePortOf(config);
    choice->cModel = config[1];
    switch (config[1]) {
        case '2':
            choice->wMode = DEV_MODE_FIXED_SPEED;
            choice->dwSpeed = DEV_SPEED_1200;
            return 0;
        case 'C':
        case 'c':
            choice->wMode = DEV_MODE_KEY_BUFFER | DEV_MODE_NO_PAUSE | DEV_MODE_8N1;
            choice->dwSpeed =
                (length >= 6 && config[5] == '1') ? static_cast<uint32_t>(DEV_SPEED_19200) : 0u;
            return 0;
        case 'E':
        case 'e':
            choice->wMode = 0;
            choice->dwSpeed = 0;
            return 0;
        case 'M':
        case 'm':
            choice->wMode = DEV_MODE_FIXED_SPEED | DEV_MODE_DISPLAY_NO_ACK;
            choice->dwSpeed = DEV_SPEED_9600;
            return 0;
        default:
            return LNK_PARAM;
    }
}

uint16_t FormatOf(uint16_t mode) {
    return (mode & DEV_MODE_8N1) != 0 ? PORT_FORMAT_8N1 : PORT_FORMAT_7E1;
}

// Speed code of the speed change message, or 0 for a speed without one.
char SpeedCode(uint32_t speed) {
    switch (speed) {
        case 1200:
            return '1';
        case 2400:
            return '2';
        case 4800:
            return '3';
        case 9600:
            return '4';
        case 19200:
            return '5';
        default:
            return 0;
    }
}

void ClosePort(DeviceRecord* d) {
    PortClose(d->line.hPort);
    d->line.hPort = 0;
}

// Switches the PIN pad from `speed` to 19200 bit/s and reopens the line there.
// Returns 0; -9 when the PIN pad does not answer at the new speed (the line is back at
// `speed`); a send or open error. *open tells whether the line is still open.
int16_t SpeedChange(DeviceRecord* d, int16_t port, uint32_t speed, bool* open) {
    *open = true;
    char code = SpeedCode(kTargetSpeed);
    if (code == 0) return LNK_UNSUPPORTED;
    const char message[] = {'1', '3', code, '1'};
    int16_t r = LinkSendMessage(LINK_STX, message, sizeof message, false, false);
    if (r != 0) return r;
    const uint16_t format = FormatOf(d->line.wMode);
    PortSleep(kSpeedChangeSettleMs);
    ClosePort(d);
    r = PortOpen(port, kTargetSpeed, format, &d->line.hPort);
    if (r != 0) {
        *open = false;
        return r;
    }
    PortSleep(kSpeedChangeProbePauseMs);
    if (DeviceProbe() == 0) {
        DiagNoteValue("speed changed, bit/s", static_cast<long>(kTargetSpeed));
        return 0;
    }
    DiagNoteValue("no answer after the speed change; back to bit/s", static_cast<long>(speed));
    ClosePort(d);
    r = PortOpen(port, speed, format, &d->line.hPort);
    if (r != 0) {
        // The line is lost altogether: report that rather than a usable slow line.
        *open = false;
        return r;
    }
    return LNK_UNSUPPORTED;
}

bool DateAtOrAfter(const char* identification, const char* date) {
    return std::memcmp(identification, date, 6) >= 0;
}

// Reads the identification and switches on what the firmware date offers.
// Returns 0, or a frame error.
int16_t Identify(DeviceRecord* d) {
    d->szIdentification[0] = '\0';
    int16_t r = LinkSendMessage(LINK_STX, "130", 3, true, false);
    if (r != 0) return r;
    r = LinkReceiveAnswer(kIdentificationWaitMs, true);
    if (r != 0) return r;
    // The text starts after STX and two characters.
    const int16_t length = LinkReceivedLength();
    const uint8_t* answer = LinkAnswer();
    int n = 0;
    for (int16_t i = 3; i < length && n < DEVICE_ID_MAX && answer[i] >= 0x20; ++i) {
        d->szIdentification[n++] = static_cast<char>(answer[i]);
    }
    d->szIdentification[n] = '\0';
    if (n < 6) return 0;
    if (DateAtOrAfter(d->szIdentification, kDateKeyBuffer) &&
        (d->line.wMode & DEV_MODE_KEY_BUFFER) == 0) {
        DeviceKeyBufferOn();
    }
    if (DateAtOrAfter(d->szIdentification, kDateFirmwareSetting)) {
        r = LinkSendMessage(LINK_STX, "1398", 4, true, false);
        if (r != 0) return r;
    }
    if (DateAtOrAfter(d->szIdentification, kDateBinaryMode) &&
        (d->line.wMode & DEV_MODE_KEY_BUFFER) != 0) {
        r = DeviceBinaryModeOn();
        if (r != 0) return r;
    }
    return 0;
}

// Opens the line of a free record: finds the PIN pad, settles the speed, identifies it.
// Returns 0, -8 for an unknown model, -404 when no attempt was acknowledged, or an error that
// ends the probing (a port that cannot be opened, a failed speed change).
int16_t LineOpen(DeviceRecord* d, const char* config) {
    LineChoice choice;
    int16_t r = ParseConfig(config, &choice);
    if (r != 0) return r;
    d->line.wMode = choice.wMode;
    DeviceSetModel(d, choice.cModel);
    const uint16_t format = FormatOf(d->line.wMode);
    const bool fixed = choice.dwSpeed != 0;
    const int attempts = fixed ? 1 : 3;
    for (int a = 0; a < attempts; ++a) {
        const uint32_t speed = fixed ? choice.dwSpeed : kProbeSpeeds[a];
        d->line.hPort = 0;
        DiagNoteValue("probing at bit/s", static_cast<long>(speed));
        r = PortOpen(choice.iPort, speed, format, &d->line.hPort);
        if (r != 0) {
            DiagNoteValue("the port cannot be opened, code", r);
            return r;
        }
        if (a > 0) {
            LinkSendControl(LINK_EOT);
            PortSleep(kRetryPauseMs);
        } else {
            PortSleep(kFirstAttemptPauseMs);
        }
        if (DeviceProbe() == 0) {
            d->dwSpeed = speed;
            if (a > 0 && (d->line.wMode & DEV_MODE_FIXED_SPEED) == 0) {
                bool open = true;
                r = SpeedChange(d, choice.iPort, speed, &open);
                if (r == 0) d->dwSpeed = kTargetSpeed;
                if (r == LNK_UNSUPPORTED) {
                    d->line.wMode |= DEV_MODE_FIXED_SPEED;
                } else if (r != 0) {
                    if (open) PortClose(d->line.hPort);
                    d->line.hPort = 0;
                    return r;
                }
            }
            if ((d->line.wMode & DEV_MODE_FIXED_SPEED) != 0) {
                // Not read from this PIN pad: an older text must not describe it.
                d->szIdentification[0] = '\0';
                return 0;
            }
            if (Identify(d) == 0) return 0;
            DiagNote("the identification failed");
        } else {
            DiagNote("no answer to the probe");
        }
        ClosePort(d);
    }
    d->dwSpeed = 0;
    DiagNoteValue("no PIN pad found, code", LNK_NO_ANSWER);
    return LNK_NO_ANSWER;
}

}  // namespace

int16_t DevicePortOf(const char* config) {
    // '0'-'9' give 0-9; letters continue after them ('A' gives 10).
    int port = static_cast<signed char>(config[0]) - '0';
    if (port > 9) port -= 7;
    return static_cast<int16_t>(port);
}

DeviceRecord* DeviceCurrent() {
    DeviceRecord* d = &s_devices[s_current];
    LinkUseLine(&d->line);
    return d;
}

void DeviceResetForTests() {
    std::memset(s_devices, 0, sizeof s_devices);
    s_current = 0;
    LinkUseLine(&s_devices[0].line);
}

void DeviceSetModel(DeviceRecord* d, char model) {
    d->cModel = model;
    d->wCaps = 0;
    if (model == 'C' || model == 'c') d->wCaps |= DEV_CAP_KEY_POLL;
    if (model == '2' || model == 'M') d->wCaps |= DEV_CAP_CHIP_RESET;
}

uint8_t PinPadV2FromIdentification(const char* identification) {
    if (identification == nullptr) return 0;
    for (int i = 0; i < 9; ++i) {
        if (identification[i] == '\0') return 0;
    }
    const char letter = identification[7];
    const signed char generation = static_cast<signed char>(identification[8]);
    return (letter == 'v' || letter == 'V') && generation >= '2' ? 1 : 0;
}

int16_t DeviceSelect(const char* config) {
    char name[DEVICE_NAME_MAX + 1] = {};
    std::strncpy(name, config != nullptr ? config : "", DEVICE_NAME_MAX);
    for (int i = 0; i < DEVICE_MAX; ++i) {
        if (s_devices[i].bState != 0 && std::strcmp(s_devices[i].szName, name) == 0) {
            s_current = i;
            LinkUseLine(&s_devices[i].line);
            return 0;
        }
    }
    for (int i = 0; i < DEVICE_MAX; ++i) {
        if (s_devices[i].bState == 0) {
            s_current = i;
            LinkUseLine(&s_devices[i].line);
            std::memcpy(s_devices[i].szName, name, sizeof name);
            return 0;
        }
    }
    return LNK_NO_RECORD;
}

int16_t DeviceProbe() {
    return LinkSendMessage(LINK_SI, "11", 2, true, true);
}

int16_t DeviceKeyBufferOn() {
    DeviceRecord* d = DeviceCurrent();
    d->line.wMode &= static_cast<uint16_t>(~DEV_MODE_KEY_BUFFER);
    int16_t r = LinkSendMessage(LINK_STX, "Z440", 4, true, false);
    if (r != 0) return r;
    r = LinkReceiveAnswer(LINK_ANSWER_WAIT_MS, true);  // content not examined
    if (r != 0) return r;
    d->line.wMode |= DEV_MODE_KEY_BUFFER;
    d->lKeyCount = 0;
    return 0;
}

void DeviceKeyBufferOff() {
    DeviceRecord* d = DeviceCurrent();
    d->line.wMode &= static_cast<uint16_t>(~DEV_MODE_KEY_BUFFER);
    d->lKeyCount = 0;
}

int16_t DeviceBinaryModeOn() {
    int16_t r = LinkSendMessage(LINK_STX, "1353\x1C", 5, true, false);
    if (r == 0) DeviceCurrent()->line.wMode |= DEV_MODE_BINARY;
    return r;
}

int16_t DeviceBinaryModeOff() {
    DeviceCurrent()->line.wMode &= static_cast<uint16_t>(~DEV_MODE_BINARY);
    return LinkSendMessage(LINK_STX, "1351\x1C", 5, true, false);
}

int16_t DeviceMagReaderOn() {
    return LinkSendMessage(LINK_STX, "Q40", 3, true, false);
}

int16_t DeviceMagReaderOff() {
    int16_t r = LinkSendMessage(LINK_STX, "Q41", 3, true, false);
    if ((DeviceMode() & DEV_MODE_KEY_BUFFER) == 0) {
        // Outside key-buffer mode the PIN pad answers with a frame that is not acknowledged.
        LinkReceiveAnswer(kMagOffFrameWaitMs, false);
    }
    return r;
}

int16_t DeviceSessionOpen(const char* config) {
    DiagReadSetting();
    DiagNoteText("session open, configuration", config != nullptr ? config : "");
    int16_t r = DeviceSelect(config);
    if (r != 0) return r;
    DeviceRecord* d = DeviceCurrent();
    if ((d->bState & DEV_STATE_SESSION) != 0) return LNK_ALREADY;
    if ((d->bState & DEV_STATE_SLOT_USE) == 0) {
        r = LineOpen(d, d->szName);
        if (r != 0) {
            DiagNoteValue("session open failed, code", r);
            return r;
        }
    }
    LinkSwipeForget();
    DeviceMagReaderOn();
    if ((d->line.wMode & DEV_MODE_KEY_BUFFER) != 0) DeviceKeyBufferOn();
    d->bState |= DEV_STATE_SESSION;
    d->bPinPadV2 = PinPadV2FromIdentification(d->szIdentification);
    if (DiagOn()) {
        char note[80];
        std::snprintf(note, sizeof note, "%lu bit/s, mode bits %04X, identification \"%s\"",
                      static_cast<unsigned long>(d->dwSpeed), d->line.wMode, d->szIdentification);
        DiagNoteText("session open:", note);
    }
    return 0;
}

void DeviceSessionClose() {
    DeviceRecord* d = DeviceCurrent();
    if ((d->bState & DEV_STATE_SESSION) == 0) return;
    DiagNote("session close");
    DeviceKeyBufferOff();
    DeviceMagReaderOff();
    if ((d->line.wMode & DEV_MODE_BINARY) != 0) DeviceBinaryModeOff();
    if ((d->bState & DEV_STATE_SLOT_USE) != 0) {
        d->bState &= static_cast<uint8_t>(~DEV_STATE_SESSION);
        return;
    }
    // The session ends even when the port reports a failed close: the handle is no longer
    // usable either way, and keeping the record busy would refuse every later open.
    PortClose(d->line.hPort);
    d->bState &= static_cast<uint8_t>(~DEV_STATE_SESSION);
    d->line.hPort = 0;
}

int16_t DeviceSlotUseOpen(const char* config) {
    if (!DeviceSessionIsOpen()) DiagReadSetting();
    int16_t r = DeviceSelect(config);
    if (r != 0) return r;
    DeviceRecord* d = DeviceCurrent();
    if ((d->bState & DEV_STATE_SLOT_USE) != 0) return LNK_ALREADY;
    if ((d->bState & DEV_STATE_SESSION) != 0) {
        d->bState |= DEV_STATE_SLOT_USE;
        return 0;
    }
    r = LineOpen(d, d->szName);
    if (r == 0) d->bState |= DEV_STATE_SLOT_USE;
    return r;
}

int16_t DeviceSlotUseClose() {
    DeviceRecord* d = DeviceCurrent();
    if ((d->bState & DEV_STATE_SLOT_USE) == 0) return LNK_NOT_OPEN;
    if ((d->bState & DEV_STATE_SESSION) != 0) {
        DeviceMagReaderOn();
        d->bState &= static_cast<uint8_t>(~DEV_STATE_SLOT_USE);
        return 0;
    }
    if ((d->line.wMode & DEV_MODE_BINARY) != 0) DeviceBinaryModeOff();
    // A close that failed earlier has already given the line up (a driver library is unloaded
    // in any case): nothing is left to close.
    const bool lineGone = d->line.hPort == 0 && !PortDriverLoaded();
    int16_t r = lineGone ? static_cast<int16_t>(0) : PortClose(d->line.hPort);
    // The handle is forgotten even when the close fails: after a driver library's close it is
    // port x 10, which the native port would take for one of its own handles. The card-slot use
    // stays open then, so that the slot stays attached and its detach can be repeated.
    d->line.hPort = 0;
    if (r == 0) d->bState &= static_cast<uint8_t>(~DEV_STATE_SLOT_USE);
    return r;
}

uint32_t DeviceSpeed() {
    return DeviceCurrent()->dwSpeed;
}

uint16_t DeviceMode() {
    return DeviceCurrent()->line.wMode;
}
bool DeviceHasCap(uint16_t cap) {
    return (DeviceCurrent()->wCaps & cap) != 0;
}
uint8_t DevicePinPadV2() {
    return DeviceCurrent()->bPinPadV2;
}
bool DeviceSessionIsOpen() {
    return (DeviceCurrent()->bState & DEV_STATE_SESSION) != 0;
}
bool DeviceSlotUseIsOpen() {
    return (DeviceCurrent()->bState & DEV_STATE_SLOT_USE) != 0;
}
PortHandle DevicePort() {
    return DeviceCurrent()->line.hPort;
}
const char* DeviceIdentification() {
    return DeviceCurrent()->szIdentification;
}

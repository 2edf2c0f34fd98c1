// Device session: the device records, the line open with speed probing, the speed change,
// the identification and the firmware features, and the two users of a device (the host
// session and the card-slot use).
#pragma once

#include <cstdint>

#include "link/line.h"

enum { DEVICE_MAX = 32, DEVICE_NAME_MAX = 8, DEVICE_ID_MAX = 19, DEVICE_KEYS_MAX = 16 };

// Capability bits of a PIN pad model (the model letter, character 1 of the configuration).
enum : uint16_t {
    DEV_CAP_KEY_POLL = 0x0001,    // 'C', 'c': a key wait of 0 seconds is a poll
    DEV_CAP_CHIP_RESET = 0x0002,  // '2', 'M': the chip interface is reset before slot use
};

// State bits of a device record; 0 = record free.
enum : uint8_t {
    DEV_STATE_SLOT_USE = 0x01,
    DEV_STATE_SESSION = 0x02,
};

// Line speeds (bit/s).
enum : uint32_t {
    DEV_SPEED_1200 = 1200,
    DEV_SPEED_9600 = 9600,
    DEV_SPEED_19200 = 19200,
};

struct DeviceRecord {
    char szName[DEVICE_NAME_MAX + 1];  // device configuration text of this record
    uint8_t bState;                    // DEV_STATE_*
    LinkLine line;                     // port handle and DEV_MODE_* bits
    char cModel;                       // model letter of the configuration, as written
    uint16_t wCaps;                    // DEV_CAP_* of the model
    char acKeys[DEVICE_KEYS_MAX];      // key buffer (key-buffer mode)
    char szIdentification[DEVICE_ID_MAX + 1];
    int32_t lKeyCount;  // keys in acKeys
    uint8_t bPinPadV2;  // 1: a second-generation PIN pad (from the identification)
    uint32_t dwSpeed;   // bit/s the PIN pad answered at when the line was last opened; 0: none
};

// The record all link operations work on (never null); its line is the frame layer's.
DeviceRecord* DeviceCurrent();

// Sets the model letter and its capability bits. Done once, when the line is opened from the
// configuration text; test set-ups that fake an open line call it themselves.
void DeviceSetModel(DeviceRecord* d, char model);

// Derives bPinPadV2 from an identification text: 1 when it has at least 9 characters, 'v' or
// 'V' at position 7 and at position 8 a character of '2' or above compared as a signed char
// (0x80-0xFF are below); otherwise 0.
uint8_t PinPadV2FromIdentification(const char* identification);
// Test support: clears every record and selects record 0.
void DeviceResetForTests();

// Makes the record named `config` current, or the first free record (which takes the name).
// Returns 0, or -11 when every record is in use.
int16_t DeviceSelect(const char* config);

// The serial port number of a device configuration text (its first character: '0'-'9' give
// 0 to 9, letters go on from 10 at 'A').
int16_t DevicePortOf(const char* config);

// Host session of the device configuration text (PP_iOpen / PP_iClose). A successful open sets
// bPinPadV2 from the identification. Returns 0; -11 no free record; -1 session already open; -8
// unknown model letter; -404 no PIN pad answered; a port or frame error.
int16_t DeviceSessionOpen(const char* config);
void DeviceSessionClose();

// Card-slot use of the device. Open returns 0, -1 when already open, or the line open's
// errors; close returns 0, -10 when not open, or the port close result. A failed close keeps
// the card-slot use open but forgets the handle; closing again then succeeds.
int16_t DeviceSlotUseOpen(const char* config);
int16_t DeviceSlotUseClose();

// Accessors of the current device.
uint16_t DeviceMode();
uint32_t DeviceSpeed();  // the line speed found by the last line open (bit/s), 0 when none
bool DeviceHasCap(uint16_t cap);
uint8_t DevicePinPadV2();
bool DeviceSessionIsOpen();
bool DeviceSlotUseIsOpen();
PortHandle DevicePort();
const char* DeviceIdentification();  // empty when not read

// Steps of the session (the current device).
// Probe: SI '1' '1' SO with the short ACK wait. Returns 0 when acknowledged, else LinkSend's
// code.
int16_t DeviceProbe();
// Key-buffer mode on: 'Z' '4' '4' '0' and its answer; sets mode bit 0x04 and empties the key
// buffer. Returns 0 or the frame error (the bit stays clear).
int16_t DeviceKeyBufferOn();
// Key-buffer mode off: clears mode bit 0x04 and empties the key buffer; nothing is sent.
void DeviceKeyBufferOff();
// Binary card-data mode on ('1' '3' '5' '3' FS): sets mode bit 0x1000 when acknowledged.
int16_t DeviceBinaryModeOn();
// Binary card-data mode off: clears mode bit 0x1000, then sends '1' '3' '5' '1' FS.
int16_t DeviceBinaryModeOff();
// Magnetic reader on ('Q' '4' '0') / off ('Q' '4' '1'; outside key-buffer mode the PIN pad's
// frame is awaited for 200 ms and not acknowledged). Return the send result.
int16_t DeviceMagReaderOn();
int16_t DeviceMagReaderOff();

// Terminal configuration read from PPTUKO.INI at every PP_iOpen.
#pragma once

#include <cstdint>

struct TerminalSettings {
    char szHwLib[260];        // serial driver library file ("General"/"HwLib"), empty: Windows port
    uint8_t bHwLibTooLong;    // 1: "HwLib" is longer than 259 characters (szHwLib empty)
    uint8_t bVerifyExp;       // "General"/"VerifyExp"
    uint8_t bDebConf;         // "General"/"DebConf"
    uint8_t bDebPin;          // "General"/"DebPIN"
    int16_t wTkr;             // "General"/"TKR": 0, 1 or 2
    uint8_t abCountry[2];     // "EMV"/"Country" as 4 BCD digits
    uint8_t abAppVersion[2];  // terminal application version number, 00 84
};

struct AppEntry {
    char cType;  // 'C' credit, 'D' debit
    uint8_t abAid[16];
    uint8_t bAidLen;  // 5 to 16
    char szLabel[17];
    uint8_t bSwipe;  // 1: read from the magnetic stripe instead of the chip
};

enum { APP_TABLE_MAX = 10 };

struct AppTableRec {
    uint16_t wAppCount;
    AppEntry aEntries[APP_TABLE_MAX];
};

extern TerminalSettings g_terminalSettings;
extern AppTableRec AppTable;

// Locates the configuration file and fills g_terminalSettings and AppTable. Never fails.
void ConfigRead();

// The configuration file name in use: "PPTUKO.INI" until ".\PPTUKO.INI" has been seen.
const char* ConfigFileName();

// Reads a key of the configuration file (PlatIniGetString on ConfigFileName()).
uint32_t ConfigGetString(const char* section, const char* key, const char* def, char* out,
                         uint32_t size);

enum { CONFIG_VALUE_MAX = 1024 };  // longest limit of ConfigGetBounded

// Reads a setting of at most `limit` characters (limit below CONFIG_VALUE_MAX) into out, which
// holds limit + 1 bytes. A value longer than the limit is a configuration error, never cut:
// out becomes the empty text and the result is false. True otherwise (a missing key gives
// `def`).
bool ConfigGetBounded(const char* section, const char* key, const char* def, char* out,
                      uint32_t limit);

// The trace line of a setting longer than its limit: "*** Valor longo demais: Section/Key".
void ConfigTooLongText(const char* section, const char* key, char* out, uint32_t size);

// Looks up a CA public key. Returns 1 when found, 0 when not usable.
// The modulus buffer must hold 248 bytes, the exponent buffer 3.
int16_t CaKeyFind(const uint8_t* rid, uint8_t index, uint8_t* modulus, int16_t* modulusLength,
                  uint8_t* exponent, int16_t* exponentLength);

// Test support: forget the choice of ".\PPTUKO.INI" (a process normally keeps it for good).
void ConfigResetFileNameForTests();

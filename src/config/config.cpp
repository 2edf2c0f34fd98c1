// Terminal configuration: locating PPTUKO.INI, the general and EMV settings, the terminal
// application table and the CA public key look-up. Nothing here fails: missing keys give
// their defaults and malformed entries are skipped.
#include "config/config.h"

#include <cstdio>
#include <cstring>

#include "util/convert.h"
#include "platform/platform.h"

TerminalSettings g_terminalSettings;
AppTableRec AppTable;

namespace {

const char kBareName[] = "PPTUKO.INI";
const char kLocalName[] = ".\\PPTUKO.INI";

// Once ".\PPTUKO.INI" has been seen it stays the name for the life of the process.
bool s_localFileChosen = false;

enum {
    kSettingLen = 5,    // VerifyExp, DebConf, DebPIN, TKR, Country
    kAidValueLen = 99,  // AIDnn
    kLabelMax = 14,     // label of an AIDnn entry
    kAidMin = 5,
    kAidMax = 16,
    kCaTextLen = 64,  // Exp and every Mod piece
    kExponentMax = 3,
    kModulusMax = 248,
};

// Built-in applications, used while the file has no AID01. The first scheme's RID is
// A000000004 (credit ...1010, debit ...3060); the second scheme's credit application
// A0000000031010 is read from the magnetic stripe. The meal and food voucher debit AIDs extend
// the first RID with a proprietary extension (ISO/IEC 7816-5 PIX) that shares no prefix with
// the credit and debit AIDs, so that prefix matching cannot confuse them.
struct DefaultApp {
    char cType;
    const char* pszAid;
    const char* pszLabel;
    uint8_t bSwipe;
};
const DefaultApp kDefaultApps[] = {
    {'C', "A0000000041010", "CREDITO", 0},         {'D', "A0000000043060", "DEBITO", 0},
    {'C', "A0000000031010", "CREDITO B", 1},       {'D', "A00000000480020001", "REFEICAO", 0},
    {'D', "A00000000480020002", "ALIMENTACAO", 0},
};

// On/off setting: on unless the value starts with '0' (an empty value is on).
uint8_t OnOff(const char* value) {
    return value[0] == '0' ? 0 : 1;
}

// Splits `value` at commas, skipping empty tokens. Each token is copied NUL-terminated into
// `tokens` (at most `maxTokens` tokens of at most kAidValueLen characters). Returns the number
// of tokens found (tokens past `maxTokens` are counted but not stored).
int SplitTokens(const char* value, char (*tokens)[kAidValueLen + 1], int maxTokens) {
    int count = 0;
    const char* p = value;
    while (*p != '\0') {
        if (*p == ',') {
            ++p;
            continue;
        }
        const char* start = p;
        while (*p != '\0' && *p != ',') ++p;
        if (count < maxTokens) {
            size_t len = static_cast<size_t>(p - start);
            if (len > kAidValueLen) len = kAidValueLen;
            std::memcpy(tokens[count], start, len);
            tokens[count][len] = '\0';
        }
        ++count;
    }
    return count;
}

// Parses an AIDnn value into `entry`. Returns true for a valid entry.
// Tokens: kind, label (at most 14 characters), AID in hexadecimal (length / 2 of 5 to 16
// bytes, an odd last digit is ignored), optional swipe flag. Only the length of the AID text
// decides; its characters are converted unchecked (HexToBytes), like every hexadecimal value
// of the file.
bool ParseAppEntry(const char* value, AppEntry* entry) {
    char tokens[4][kAidValueLen + 1];
    const int count = SplitTokens(value, tokens, 4);
    if (count < 3) return false;

    const size_t labelLen = std::strlen(tokens[1]);
    if (labelLen > kLabelMax) return false;

    const size_t aidTextLen = std::strlen(tokens[2]);
    const size_t aidLen = aidTextLen / 2;
    if (aidLen < kAidMin || aidLen > kAidMax) return false;

    std::memset(entry, 0, sizeof(*entry));
    entry->cType = tokens[0][0];
    std::memcpy(entry->szLabel, tokens[1], labelLen + 1);
    HexToBytes(entry->abAid, tokens[2], static_cast<int16_t>(aidLen));
    entry->bAidLen = static_cast<uint8_t>(aidLen);
    entry->bSwipe = count >= 4 && tokens[3][0] != '0' ? 1 : 0;
    return true;
}

void LoadDefaultApps() {
    std::memset(&AppTable, 0, sizeof(AppTable));
    for (const DefaultApp& app : kDefaultApps) {
        AppEntry* entry = &AppTable.aEntries[AppTable.wAppCount++];
        const int16_t aidLen = static_cast<int16_t>(std::strlen(app.pszAid) / 2);
        entry->cType = app.cType;
        HexToBytes(entry->abAid, app.pszAid, aidLen);
        entry->bAidLen = static_cast<uint8_t>(aidLen);
        std::snprintf(entry->szLabel, sizeof(entry->szLabel), "%s", app.pszLabel);
        entry->bSwipe = app.bSwipe;
    }
}

void ReadAppTable() {
    LoadDefaultApps();
    char key[16];
    char value[kAidValueLen + 1];
    for (int n = 1; AppTable.wAppCount < APP_TABLE_MAX; ++n) {
        std::snprintf(key, sizeof(key), "AID%02d", n);
        if (ConfigGetString("EMV", key, "", value, sizeof(value)) == 0 || value[0] == '\0') {
            return;
        }
        if (n == 1) AppTable.wAppCount = 0;  // the file's entries replace the defaults
        if (ParseAppEntry(value, &AppTable.aEntries[AppTable.wAppCount])) {
            ++AppTable.wAppCount;
        } else {
            std::memset(&AppTable.aEntries[AppTable.wAppCount], 0, sizeof(AppEntry));
        }
    }
}

}  // namespace

const char* ConfigFileName() {
    return s_localFileChosen ? kLocalName : kBareName;
}

void ConfigResetFileNameForTests() {
    s_localFileChosen = false;
}

uint32_t ConfigGetString(const char* section, const char* key, const char* def, char* out,
                         uint32_t size) {
    return PlatIniGetString(section, key, def, out, size, ConfigFileName());
}

bool ConfigGetBounded(const char* section, const char* key, const char* def, char* out,
                      uint32_t limit) {
    // Read with room for one character more than the limit: a value that fills it is too long.
    char probe[CONFIG_VALUE_MAX + 2];
    if (limit >= CONFIG_VALUE_MAX) limit = CONFIG_VALUE_MAX - 1;
    const uint32_t n = ConfigGetString(section, key, def, probe, limit + 2);
    if (n > limit) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, probe, n + 1);
    return true;
}

void ConfigTooLongText(const char* section, const char* key, char* out, uint32_t size) {
    std::snprintf(out, size, "*** Valor longo demais: %s/%s", section, key);
}

void ConfigRead() {
    if (PlatFileExists(kLocalName)) s_localFileChosen = true;
    PlatSetPortsFile(ConfigFileName());

    TerminalSettings* s = &g_terminalSettings;
    char value[kSettingLen + 1];

    // A driver library name that does not fit is not loaded under its cut name.
    s->bHwLibTooLong =
        ConfigGetBounded("General", "HwLib", "", s->szHwLib, sizeof(s->szHwLib) - 1) ? 0 : 1;

    ConfigGetString("General", "VerifyExp", "1", value, sizeof(value));
    s->bVerifyExp = OnOff(value);
    ConfigGetString("General", "DebConf", "1", value, sizeof(value));
    s->bDebConf = OnOff(value);
    ConfigGetString("General", "DebPIN", "1", value, sizeof(value));
    s->bDebPin = OnOff(value);

    // TKR: 0, 1 or 2; anything else is 1.
    ConfigGetString("General", "TKR", "0", value, sizeof(value));
    const int tkr = value[0] - '0';
    s->wTkr = static_cast<int16_t>(tkr >= 0 && tkr <= 2 ? tkr : 1);

    // Country: decimal (a non-digit counts as 0), held as four BCD digits: "076" gives 00 76.
    ConfigGetString("EMV", "Country", "076", value, sizeof(value));
    NumToBcd(s->abCountry, DecToNum(value, -1), 2);

    s->abAppVersion[0] = 0x00;
    s->abAppVersion[1] = 0x84;

    ReadAppTable();
}

// Returns 1 when the key of section RID+index has an exponent of at most 3 bytes and a
// modulus of at most 248 bytes (0 pieces give length 0), else 0. The exponent length is
// stored before it is judged.
int16_t CaKeyFind(const uint8_t* rid, uint8_t index, uint8_t* modulus, int16_t* modulusLength,
                  uint8_t* exponent, int16_t* exponentLength) {
    if (rid == nullptr || modulus == nullptr || modulusLength == nullptr || exponent == nullptr ||
        exponentLength == nullptr) {
        return 0;
    }
    uint8_t id[6];
    std::memcpy(id, rid, 5);
    id[5] = index;
    char section[13];
    BytesToHex(section, id, 6);
    section[12] = '\0';

    char text[kCaTextLen + 1];
    if (ConfigGetString(section, "Exp", "", text, sizeof(text)) == 0 || text[0] == '\0') {
        return 0;
    }
    const int16_t expLen = static_cast<int16_t>(std::strlen(text) / 2);
    *exponentLength = expLen;
    if (expLen > kExponentMax) return 0;
    HexToBytes(exponent, text, expLen);

    int16_t modLen = 0;
    *modulusLength = 0;
    char key[16];
    for (int k = 0;; ++k) {
        std::snprintf(key, sizeof(key), "Mod%02d", k);
        if (ConfigGetString(section, key, "", text, sizeof(text)) == 0 || text[0] == '\0') {
            return 1;
        }
        const int16_t pieceLen = static_cast<int16_t>(std::strlen(text) / 2);
        if (modLen + pieceLen > kModulusMax) return 0;
        HexToBytes(modulus + modLen, text, pieceLen);
        modLen = static_cast<int16_t>(modLen + pieceLen);
        *modulusLength = modLen;
    }
}

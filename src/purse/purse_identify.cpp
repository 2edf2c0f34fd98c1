/*
 * Establishes which purse card is present and which applications it holds. The main path selects
 * the root, then the identification file beneath it, and takes the text, card date and PIN block
 * format from one 87-byte read. Digits from that read diversify the key under which the module
 * checks the card's cryptogram, and the directory is read after that check has passed. With TKR 2
 * the root, the cryptogram and the directory are skipped, and one fixed entry stands in for the
 * directory.
 */
#include "purse/purse_identify.h"

#include <cstring>

#include "config/config.h"
#include "purse/purse_card.h"
#include "purse/purse_session.h"
#include "sam/class01.h"
#include "sam/interindustry.h"
#include "sam/sam_startup.h"
#include "tornikel.h"
#include "util/convert.h"

namespace {

enum : uint16_t {
    kFileRoot = 0x0000,
    kFileIdentification = 0x4000,
    kFileDirectory = 0x3000,
    kFileKeyRecord = 0xC300,
};

constexpr uint32_t kTkr2Entry = 0x6E520000;  // code 5200, type 00
constexpr int16_t kTkrPlain = 2;
constexpr int16_t kIdTextMax = PURSE_ID_TEXT_SIZE - 1;  // the '?' lies within the first 80
constexpr int16_t kAuthData = 8;                        // identification file bytes 1 to 8
constexpr int16_t kDiversifyFrom = 5;                   // bytes 6 to 17: 12 digits
constexpr int16_t kDiversifyDigits = 12;
constexpr int16_t kDateByte = 82;    // the date's nibbles begin with the low one of byte 83
constexpr int16_t kFormatByte = 86;  // byte 87: the PIN block format
constexpr int16_t kDateDigits = 6;
constexpr int16_t kRecordMax = 255;

// Selection data bytes (counted from 1 in the card's description).
constexpr int16_t kRootPinByte = 19;  // byte 20, bit 0x02: the card verifies a PIN
constexpr uint8_t kRootPinBit = 0x02;
constexpr uint8_t kIdTag = 0xCC;
constexpr uint8_t kIdSizeMin = 0x6A;
constexpr int16_t kDirEntrySizeByte = 3;
constexpr int16_t kDirCountByte = 4;

constexpr uint8_t kKeyRecordTag = 0xC3;
constexpr uint8_t kKeyValid = 0x80;

// Selects a file of the card; "not found" becomes -43.
int16_t SelectStructure(uint16_t p1p2, uint16_t fileId, uint8_t* data) {
    const int16_t r = data != nullptr ? PurseSelectData(p1p2, fileId, data)
                                      : PurseCardSelect(p1p2, fileId, nullptr, nullptr);
    return r == PP_ERR_PURSE_NOT_FOUND ? PP_ERR_CARD_STRUCTURE : r;
}

// The class-01 module's key number for the card authentication, from the key version flags of
// its key record C3. Returns 0 or -60.
int16_t Class01KeyNumber(uint8_t* key) {
    uint8_t record[2] = {};
    const int16_t r = SamSelect(0x02, kFileKeyRecord, sizeof record, record);
    if (r != PP_OK) return r;
    if (record[0] != kKeyRecordTag || (record[1] & kKeyValid) == 0) return PP_ERR_SAM_FAILURE;
    const uint8_t flags = record[1];
    // The flags are tried from the highest down and the first one set wins: a record C3 8C has
    // 0x08 and 0x04 set and gives key 3, while C3 80 has none of them and gives -60.
    if ((flags & 0x10) != 0) {
        *key = 2;
    } else if ((flags & 0x08) != 0) {
        *key = 3;
    } else if ((flags & 0x04) != 0) {
        *key = 4;
    } else if ((flags & 0x02) != 0) {
        *key = 5;
    } else {
        return PP_ERR_SAM_FAILURE;
    }
    return PP_OK;
}

// The card's cryptogram over identification file bytes 1 to 8, checked by the module under the
// key diversified by D.
int16_t Authenticate(const uint8_t* file, const uint8_t* d) {
    int16_t r = SamStartup(true);
    if (r != PP_OK) return r;
    uint8_t q[PURSE_CHALLENGE_SIZE];
    uint8_t z[PURSE_MAC_SIZE];
    // The kinds differ in the source of the challenge: an interindustry module issues it, while a
    // class-01 module is handed the one fetched from the card.
    if (SamModuleKind() == SAM_KIND_INTERINDUSTRY) {
        // One identification byte serves twice: as it stands it is the module's key reference, and
        // less 0x30 it is the card's key number, so 0x35 selects key 5.
        const uint8_t id = SamIdentification()[0];
        uint8_t env[13] = {0x84, 0x01, id, 0x94, 0x08};
        std::memcpy(&env[5], d, 8);
        r = IsoSamSetEnvironment(ISO_SAM_ENV_AUTH, env, sizeof env);
        if (r != PP_OK) return r;
        r = IsoSamGetChallenge(q);
        if (r != PP_OK) return r;
        r = PurseCardAuthenticate(static_cast<uint8_t>(id - 0x30), q, 0x0000, z);
        if (r != PP_OK) return r;
        return IsoSamExternalAuthenticate(file, kAuthData, z);
    }
    uint8_t key = 0;
    r = Class01KeyNumber(&key);
    if (r != PP_OK) return r;
    r = PurseCardGetChallenge(q);
    if (r != PP_OK) return r;
    r = PurseCardAuthenticate(key, q, 0x0000, z);
    if (r != PP_OK) return r;
    r = SamPutData(d);
    if (r != PP_OK) return r;
    r = SamDeriveKey(key, 0x00);
    if (r != PP_OK) return r;
    r = SamPutData(q);
    if (r != PP_OK) return r;
    return SamVerifyCryptogram(0x00, file, kAuthData, z);
}

// The identification text: the bytes before the first '?' without '%'. Returns false when no
// '?' lies within the first 80 bytes.
bool IdText(const uint8_t* file, char* text) {
    int16_t n = 0;
    // The bound is inclusive, so 80 bytes are examined. A '?' in the last of them leaves at most
    // 79 characters and the terminator still fits; without a '?' up to 80 are stored before the
    // text is emptied.
    for (int16_t i = 0; i <= kIdTextMax; ++i) {
        const char c = static_cast<char>(file[i]);
        if (c == '?') {
            text[n] = '\0';
            return true;
        }
        if (c != '%') text[n++] = c;
    }
    text[0] = '\0';
    return false;
}

int16_t ReadDirectory(PurseDirectory* directory) {
    uint8_t data[PURSE_SELECTION_SIZE];
    int16_t r = SelectStructure(PURSE_SELECT_CHILD, kFileDirectory, data);
    if (r != PP_OK) return r;
    // The buffer was cleared before the selection, so an answer too short to carry this byte gives
    // size 0 and ends in -43.
    const int16_t size = data[kDirEntrySizeByte];
    const int16_t count = data[kDirCountByte];
    // A record longer than one READ RECORD can ask for is not a directory of this card.
    if (size < 2 || size > 4 || size * count > kRecordMax) return PP_ERR_CARD_STRUCTURE;
    uint8_t record[kRecordMax];
    r = PurseCardReadRecord(0x01, 0x05, static_cast<uint8_t>(size * count), record);
    if (r != PP_OK) return r;
    // Entries past the sixth are dropped; with fewer, the zeros set by PurseIdentify end the list.
    for (int16_t i = 0; i < count && i < PURSE_DIRECTORY_MAX; ++i) {
        directory->adwEntries[i] = PurseEntryDecode(&record[i * size], size);
    }
    return PP_OK;
}

}  // namespace

// The last byte of a 3- or 4-byte entry is the type and the two before it are the code: 52 00 09
// gives code 5200, type 09. A size other than 4 or 3 is read as 2.
uint32_t PurseEntryDecode(const uint8_t* e, int16_t size) {
    if (size == 4) {
        return static_cast<uint32_t>(e[0]) << 24 | static_cast<uint32_t>(e[1]) << 16 |
               static_cast<uint32_t>(e[2]) << 8 | e[3];
    }
    if (size == 3) {
        return static_cast<uint32_t>(e[0]) << 16 | static_cast<uint32_t>(e[1]) << 8 | e[2];
    }
    if (e[0] == 0x80 && e[1] == 0x00) return 0x800000 | PURSE_ENTRY_CARD_APPS;
    return static_cast<uint32_t>(e[0]) << 16 | static_cast<uint32_t>(e[1]) << 8;
}

int16_t PurseSelectData(uint16_t p1p2, uint16_t fileId, uint8_t* data) {
    std::memset(data, 0, PURSE_SELECTION_SIZE);
    int16_t length = 0;
    return PurseCardSelect(p1p2, fileId, &length, data);
}

int16_t PurseIdentify(PurseDirectory* directory, char* idText) {
    std::memset(directory, 0, sizeof *directory);
    idText[0] = '\0';
    const bool plain = g_terminalSettings.wTkr == kTkrPlain;
    uint8_t data[PURSE_SELECTION_SIZE];
    int16_t r = PP_OK;
    if (!plain) {
        r = SelectStructure(PURSE_SELECT_DOWN_2, kFileRoot, data);
        if (r != PP_OK) return r;
        // Taken now because the next selection clears and refills the same buffer.
        g_purseSession.wPinCapable = data[kRootPinByte] & kRootPinBit;
        r = SelectStructure(PURSE_SELECT_CHILD, kFileIdentification, data);
        if (r != PP_OK) return r;
        if (data[0] != kIdTag || data[4] < kIdSizeMin) return PP_ERR_CARD_STRUCTURE;
    } else {
        g_purseSession.wPinCapable = 0;
        r = SelectStructure(PURSE_SELECT_DOWN_2, kFileIdentification, nullptr);
        if (r != PP_OK) return r;
    }

    uint8_t file[PURSE_ID_FILE_SIZE];
    r = PurseCardReadBinary(0, PURSE_ID_FILE_SIZE, file);
    if (r != PP_OK) return r;
    if (!IdText(file, idText)) return PP_ERR_CARD_DATA;
    // Six nibbles from the low half of file[82] end with the high half of file[85], just before
    // the format byte.
    NibblesToText(g_purseSession.szCardDate, &file[kDateByte], kDateDigits, NIB_START_LOW);
    g_purseSession.bPinFormat = file[kFormatByte] & 0x0F;

    if (plain) {
        directory->adwEntries[0] = kTkr2Entry;
        return PP_OK;
    }

    // The block is 3F 00 and the twelve digit characters packed: "123456789012" gives 3F 00 12 34
    // 56 78 90 12.
    uint8_t d[8] = {0x3F, 0x00};
    DigitsToBcd(&d[2], reinterpret_cast<const char*>(&file[kDiversifyFrom]), 6, kDiversifyDigits,
                0x0);
    // The text and the session fields are already filled here, so they stay set when this step or
    // the directory fails.
    r = Authenticate(file, d);
    if (r != PP_OK) return r;
    return ReadDirectory(directory);
}

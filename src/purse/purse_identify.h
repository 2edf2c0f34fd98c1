// Identification and authentication of a purse card proper: its identification file (the track
// 1 image, the key diversification digits, the card date, the PIN block format), the card's
// cryptogram checked by the security module, and its application directory.
#pragma once

#include <cstdint>

enum : int16_t {
    PURSE_DIRECTORY_MAX = 6,     // directory entries kept
    PURSE_ID_FILE_SIZE = 87,     // bytes of the identification file
    PURSE_ID_TEXT_SIZE = 80,     // the track 1 image: at most 79 characters and NUL
    PURSE_SELECTION_SIZE = 253,  // selection data buffer (PURSE_RESPONSE_MAX)
};

enum : uint8_t {
    PURSE_ENTRY_CARD_APPS = 0x09,  // entry type: a card application with label records
};

// The directory entries as 32-bit values: low byte the type, the next 16 bits the code; a
// value of 0 ends the list.
struct PurseDirectory {
    uint32_t adwEntries[PURSE_DIRECTORY_MAX];
};

inline uint16_t PurseEntryCode(uint32_t entry) {
    return static_cast<uint16_t>((entry >> 8) & 0xFFFF);
}
inline uint8_t PurseEntryType(uint32_t entry) {
    return static_cast<uint8_t>(entry & 0xFF);
}

// Decodes one directory entry of `size` bytes (2, 3 or 4): size 4 e1e2e3e4, size 3 e1e2e3,
// size 2 e1e2 00 (80 00 gives 80 00 09).
uint32_t PurseEntryDecode(const uint8_t* entry, int16_t size);

// Selection data of a file is taken into a buffer of PURSE_SELECTION_SIZE bytes cleared before
// each selection, so the bytes a short answer does not carry read as 0.
int16_t PurseSelectData(uint16_t p1p2, uint16_t fileId, uint8_t* data);

// Selects the identification file (through the root unless TKR is 2), reads it, keeps
// wPinCapable, szCardDate and bPinFormat in the purse session, forms the identification text
// (the bytes before the first '?', without '%'; PURSE_ID_TEXT_SIZE bytes), authenticates the
// card with the security module (not with TKR 2) and reads the directory.
// Returns 0; -43 root, identification file or directory not found or of the wrong form; -48 no
// '?' in the first 80 bytes; -60 or -42 from the module; or a card, slot or module code.
int16_t PurseIdentify(PurseDirectory* directory, char* idText);

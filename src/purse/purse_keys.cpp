/*
 * Prepares the security module for a protected purse command by deriving a key for this one card
 * and leaving a challenge block in the module. Each of the two entry points starts the module
 * first and then branches on its kind: an interindustry module takes everything in one environment
 * template, a class-01 module takes file selections followed by pairs of data block and
 * derivation. For a purse card proper the last challenge fetched from the card is the one the
 * module keeps, so the protected command has to follow without another challenge in between.
 */
#include "purse/purse_keys.h"

#include <cstring>

#include "config/purse_params.h"
#include "emv/store.h"
#include "purse/purse_card.h"
#include "purse/purse_session.h"
#include "sam/class01.h"
#include "sam/interindustry.h"
#include "sam/sam_startup.h"
#include "tornikel.h"
#include "util/convert.h"

namespace {

enum : uint16_t {
    kTagCardNumber = 0xDF5D,
    kFileMaster = 0x0000,
    kFileKeysBase = 0x6F00,  // OR the key file byte
    kFileKeyRecord = 0xC300,
    kFileChipKeys = 0x6F82,
};

enum : uint8_t {
    kSelectFirst = 0x01,  // P1 of the key file selection in a module started before
    kSelectFresh = 0x02,
    kSelectRoot = 0x00,
    kDeriveP2 = 0x00,
    kChipDeriveP2 = 0x02,
    kKeyRecordTag = 0xC3,
    kTagKeyRef = 0x84,
    kTagChallenge = 0x87,
    kTagDiversification = 0x94,
    kChipDebitKeyRef = 0x42,
};

enum : int16_t {
    kPanDigitsFrom = 3,  // the PAN's characters 4 to 15
    kPanBytes = 6,
    kPanDigits = 12,
    kCardNumberSize = 10,
    kCardNumberTail = 2,  // DF5D bytes 3 to 10
    kTailSize = 8,
};

// The key file last selected in a class-01 module by PurseKeySetup (FF for none), valid while
// the module stays powered.
uint8_t s_keyFile = 0xFF;

struct KeyRef {
    uint8_t bKeyFile;
    uint8_t bMode;
    uint8_t bRef;
};

// Used for interindustry modules alone. Modes 01 and 04 of key file 52 share reference 37; a pair
// not listed, such as 62 with mode 00, makes the set-up return -7.
const KeyRef kKeyRefs[] = {
    {0x52, 0x00, 0x36}, {0x52, 0x01, 0x37}, {0x52, 0x02, 0x38},
    {0x52, 0x04, 0x37}, {0x52, 0x05, 0x39}, {0x62, 0x02, 0x3A},
};

bool KeyReference(uint8_t keyFile, uint8_t mode, uint8_t* ref) {
    for (const KeyRef& k : kKeyRefs) {
        if (k.bKeyFile == keyFile && k.bMode == mode) {
            *ref = k.bRef;
            return true;
        }
    }
    return false;
}

// The PAN's characters 4 to 15 as 6 BCD bytes (the session's PAN field is zero-filled
// beyond its text, so a short PAN gives 0 nibbles).
void PanDigits(uint8_t* out6) {
    // A PAN of "1234567890123456" gives 45 67 89 01 23 45.
    DigitsToBcd(out6, &g_purseSession.szPan[kPanDigitsFrom], kPanBytes, kPanDigits, 0x0);
}

int16_t InterindustryPurse(uint16_t fileId, uint8_t keyFile, uint8_t mode, uint8_t keyNumber) {
    uint8_t q1[PURSE_CHALLENGE_SIZE] = {};
    int16_t r = PP_OK;
    // This first challenge belongs to the card key and goes into the diversification data; the one
    // fetched further down is for the command itself.
    if (keyNumber != PURSE_KEY_NONE) {
        r = PurseCardGetChallenge(q1);
        if (r != PP_OK) return r;
        r = PurseCardSelectKey(keyNumber);
        if (r != PP_OK) return r;
    }
    uint8_t ref = 0;
    if (!KeyReference(keyFile, mode, &ref)) return PP_ERR_INTERNAL;
    uint8_t q2[PURSE_CHALLENGE_SIZE];
    r = PurseCardGetChallenge(q2);
    if (r != PP_OK) return r;

    uint8_t data[ISO_SAM_ENV_DATA_MAX];
    int16_t n = 0;
    data[n++] = kTagKeyRef;
    data[n++] = 0x01;
    data[n++] = ref;
    data[n++] = kTagChallenge;
    data[n++] = PURSE_CHALLENGE_SIZE;
    std::memcpy(&data[n], q2, PURSE_CHALLENGE_SIZE);
    n += PURSE_CHALLENGE_SIZE;
    data[n++] = kTagDiversification;
    // The length covers the file identifier (2) and the PAN digits (6), and with a card key also
    // the 8 bytes of the first challenge.
    data[n++] = keyNumber != PURSE_KEY_NONE ? 0x10 : 0x08;
    data[n++] = static_cast<uint8_t>(fileId >> 8);
    data[n++] = static_cast<uint8_t>(fileId & 0xFF);
    PanDigits(&data[n]);
    n += kPanBytes;
    if (keyNumber != PURSE_KEY_NONE) {
        std::memcpy(&data[n], q1, PURSE_CHALLENGE_SIZE);
        n += PURSE_CHALLENGE_SIZE;
    }
    return IsoSamSetEnvironment(ISO_SAM_ENV_CHECKSUM, data, n);
}

int16_t Class01Purse(bool startedBefore, uint16_t fileId, uint8_t keyFile, uint8_t mode,
                     uint8_t keyNumber) {
    uint8_t p1 = kSelectFirst;
    // A module that has just been started has no key file selected, so the remembered one is
    // forgotten and the selections below are made again.
    if (!startedBefore) {
        p1 = kSelectFresh;
        s_keyFile = 0xFF;
    }
    int16_t r = PP_OK;
    if (s_keyFile != keyFile) {
        // A module already running may stand in another key file, so the path restarts from its
        // root; key file 52 is then selected as 6F52.
        if (p1 == kSelectFirst) {
            r = SamSelect(kSelectRoot, kFileMaster, 0, nullptr);
            if (r != PP_OK) return r;
        }
        r = SamSelect(p1, static_cast<uint16_t>(kFileKeysBase | keyFile), 0, nullptr);
        if (r != PP_OK) return r;
        r = SamSelect(kSelectFresh, kFileKeyRecord, 0, nullptr);
        if (r != PP_OK) return r;
        s_keyFile = keyFile;
    }
    uint8_t block[8];
    block[0] = static_cast<uint8_t>(fileId >> 8);
    block[1] = static_cast<uint8_t>(fileId & 0xFF);
    PanDigits(&block[2]);
    r = SamPutData(block);
    if (r != PP_OK) return r;
    r = SamDeriveKey(mode, kDeriveP2);
    if (r != PP_OK) return r;
    uint8_t q[PURSE_CHALLENGE_SIZE];
    // With a card key a second derivation follows, fed by the challenge that was fetched before
    // the key was selected in the card.
    if (keyNumber != PURSE_KEY_NONE) {
        r = PurseCardGetChallenge(q);
        if (r != PP_OK) return r;
        r = PurseCardSelectKey(keyNumber);
        if (r != PP_OK) return r;
        r = SamPutData(q);
        if (r != PP_OK) return r;
        r = SamDeriveKey(mode, kDeriveP2);
        if (r != PP_OK) return r;
    }
    // The buffer is reused for a new challenge, which stays in the module as the last block put.
    r = PurseCardGetChallenge(q);
    if (r != PP_OK) return r;
    return SamPutData(q);
}

}  // namespace

int16_t PurseKeySetup(uint16_t fileId, uint8_t keyFile, uint8_t mode, uint8_t keyNumber) {
    // Must be read before the start-up, after which the module counts as started in either case.
    const bool startedBefore = SamIsStarted();
    const int16_t r = SamStartup(true);
    if (r != PP_OK) return r;
    if (SamModuleKind() == SAM_KIND_INTERINDUSTRY) {
        return InterindustryPurse(fileId, keyFile, mode, keyNumber);
    }
    return Class01Purse(startedBefore, fileId, keyFile, mode, keyNumber);
}

int16_t ChipPurseKeySetup(uint8_t selector) {
    int16_t r = SamStartup(true);
    if (r != PP_OK) return r;
    int16_t length = 0;
    uint8_t* number = nullptr;
    if (!StoreFind(kTagCardNumber, &length, &number) || length != kCardNumberSize) {
        return PP_ERR_CARD_DATA;
    }
    const uint8_t* tail = &number[kCardNumberTail];

    if (SamModuleKind() == SAM_KIND_INTERINDUSTRY) {
        uint8_t data[ISO_SAM_ENV_DATA_MAX];
        int16_t n = 0;
        data[n++] = kTagKeyRef;
        data[n++] = 0x01;
        // The authentication key's reference comes from the module's own identification, the debit
        // key's is fixed.
        data[n++] = selector == CHIP_PURSE_KEY_AUTH ? SamIdentification()[1]
                                                    : static_cast<uint8_t>(kChipDebitKeyRef);
        data[n++] = kTagDiversification;
        data[n++] = 2 * kTailSize;
        for (int16_t i = 0; i < kTailSize; ++i) data[n + i] = tail[i];
        // The second half is the bitwise complement of the first: 12 becomes ED.
        for (int16_t i = 0; i < kTailSize; ++i) {
            data[n + kTailSize + i] = static_cast<uint8_t>(~tail[i]);
        }
        n += 2 * kTailSize;
        // The debit environment also carries a challenge field of eight zeros; the authentication
        // environment has none.
        if (selector != CHIP_PURSE_KEY_AUTH) {
            data[n++] = kTagChallenge;
            data[n++] = 8;
            std::memset(&data[n], 0, 8);
            n += 8;
        }
        return IsoSamSetEnvironment(
            selector == CHIP_PURSE_KEY_AUTH ? ISO_SAM_ENV_AUTH : ISO_SAM_ENV_CHECKSUM, data, n);
    }

    r = SamSelect(kSelectFresh, kFileChipKeys, 0, nullptr);
    if (r != PP_OK) return r;
    uint8_t keyRecord[2] = {};
    r = SamSelect(kSelectFresh, kFileKeyRecord, sizeof keyRecord, keyRecord);
    if (r != PP_OK) return r;
    if (keyRecord[0] != kKeyRecordTag) return PP_ERR_SAM_FAILURE;
    // The purse application identifier of the record in use; the AID form does not carry one,
    // so the value of the last record that did (zero in a fresh process) stays.
    const uint8_t block1[8] = {number[0],
                               number[1],
                               number[2],
                               static_cast<uint8_t>((g_purseApp.wAppId >> 8) & 0x0F),
                               static_cast<uint8_t>(g_purseApp.wAppId & 0xFF),
                               0x00,
                               0x00,
                               0x00};
    // The block joins the first three card number bytes with the low 12 bits of the identifier:
    // 0x5234 contributes 02 34.
    r = SamPutData(block1);
    if (r != PP_OK) return r;
    r = SamDeriveKey(selector, kChipDeriveP2);
    if (r != PP_OK) return r;
    // The second derivation takes card number bytes 3 to 10, so byte 3 enters both blocks.
    r = SamPutData(tail);
    if (r != PP_OK) return r;
    r = SamDeriveKey(selector, kChipDeriveP2);
    if (r != PP_OK) return r;
    // Zeros take the place of a card challenge here, for both selectors.
    const uint8_t zeros[8] = {};
    return SamPutData(zeros);
}

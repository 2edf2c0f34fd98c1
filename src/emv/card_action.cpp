// The GENERATE AC step.
#include "emv/card_action.h"

#include <cstring>

#include "crypto/sha1.h"
#include "emv/card_commands.h"
#include "emv/dol.h"
#include "emv/store.h"
#include "emv/terminal_data.h"
#include "sam/class01.h"
#include "sam/sam_startup.h"
#include "tornikel.h"

namespace {

static_assert(112 >= (int{GENERATE_AC_DATA_MAX} + int{EMV_AIP_SIZE} + 2 + 4 + 7) / 8 * 8,
              "room for the verification data");

enum : uint8_t {
    kP1Arqc = 0x80,
    kP1Aac = 0x00,
    kCidTypeMask = 0xC0,  // cryptogram type: 00 AAC, 40 TC, 80 ARQC, C0 AAR
    kCidAac = 0x00,
    kCidTc = 0x40,
    kModuleCryptogramVersion = 0x0C,  // the version whose keys the module holds
    kModuleIadMinimum = 6,            // IAD length byte that covers the CVR
};

// Positions in the GENERATE AC answer as the command layer gives it.
enum : int16_t {
    kAnswerCid = 0,
    kAnswerAtc = 1,
    kAnswerAc = 3,
    kAnswerIadLength = 11,
    kAnswerCryptogramVersion = 13,
    kAnswerCvr = 14,
    kAnswerModuleMinimum = 18,  // through the last CVR byte
    kAtcSize = 2,
    kAcSize = 8,
    kCvrSize = 4,
    kBlock = 8,
    kPanHeadSize = 3,  // PAN bytes 1 to 3 into the first derivation
    kPanTailFrom = 1,  // PAN bytes 2 to 8 into the second
    kPanTailSize = 7,
    kVerifyDataMax = 112,  // CDOL1 data (100), AIP, ATC and CVR, rounded up to whole blocks
};

// The module's files and key derivations of the ARQC check.
enum : uint16_t { kModuleKeyFile = 0x6F62, kModuleKeyRecord = 0xC300 };
enum : uint8_t { kModuleSelectP1 = 0x02, kModuleDeriveP2 = 0x02 };

const uint8_t kTcHashPair[] = {0x98, 0x14};

// Adds the TC hash value (98, the SHA-1 digest of the TDOL data, of nothing without a TDOL)
// when CDOL1 asks for it. The byte pair 98 14 is looked for anywhere in CDOL1, as consecutive
// bytes, not as a parsed entry. Returns 0 or the DOL builder's or the store's code.
int16_t AddTcHash(const uint8_t* cdol1, int16_t cdol1Length) {
    bool wanted = false;
    for (int16_t i = 0; i + 1 < cdol1Length && !wanted; ++i) {
        wanted = cdol1[i] == kTcHashPair[0] && cdol1[i + 1] == kTcHashPair[1];
    }
    if (!wanted) return PP_OK;
    uint8_t tdolData[TDOL_DATA_MAX];
    int16_t tdolDataLength = 0;
    int16_t length = 0;
    uint8_t* tdol = nullptr;
    if (StoreFind(0x97, &length, &tdol)) {
        const int16_t r = DolBuild(tdol, length, TDOL_DATA_MAX, tdolData, &tdolDataLength);
        if (r != PP_OK) return r;
    }
    Sha1Context context;
    uint8_t digest[SHA1_DIGEST_BYTES];
    Sha1Init(&context);
    Sha1Update(&context, tdolData, static_cast<size_t>(tdolDataLength));
    Sha1Final(digest, &context);
    return StoreAdd(0x98, SHA1_DIGEST_BYTES, digest, nullptr);
}

// The class-01 module's check of the ARQC in `answer`, over the CDOL1 data as sent: the key of
// the card derived from its PAN, the terminal country and the PAN sequence number, then the
// cryptogram verified over CDOL1 data || AIP || ATC || CVR, zero-padded to whole blocks.
// Returns 0 when the module confirms it; -7 PAN missing; -48 5F34 missing; the module's codes.
int16_t ModuleConfirmsArqc(const uint8_t* cdol1Data, int16_t cdol1DataLength,
                           const uint8_t* answer) {
    int16_t r = SamSelect(kModuleSelectP1, kModuleKeyFile, 0, nullptr);
    if (r == PP_OK) r = SamSelect(kModuleSelectP1, kModuleKeyRecord, 0, nullptr);
    if (r != PP_OK) return r;

    int16_t panLength = 0;
    uint8_t* pan = nullptr;
    if (!StoreFind(0x5A, &panLength, &pan)) return PP_ERR_INTERNAL;
    // A PAN shorter than 8 bytes gives what it has; the missing bytes are 00.
    uint8_t panBytes[kBlock] = {};
    std::memcpy(panBytes, pan, static_cast<size_t>(panLength < kBlock ? panLength : int16_t{kBlock}));

    uint8_t block[kBlock] = {};
    std::memcpy(block, panBytes, kPanHeadSize);
    std::memcpy(block + kPanHeadSize, EmvTerminalCountry(), 2);
    r = SamPutData(block);
    if (r == PP_OK) r = SamDeriveKey(0x00, kModuleDeriveP2);
    if (r != PP_OK) return r;

    int16_t psnLength = 0;
    uint8_t* psn = nullptr;
    if (!StoreFind(0x5F34, &psnLength, &psn)) return PP_ERR_CARD_DATA;
    std::memcpy(block, panBytes + kPanTailFrom, kPanTailSize);
    // An empty 5F34 counts as a sequence number 00.
    block[kPanTailSize] = psnLength > 0 ? psn[0] : 0x00;
    r = SamPutData(block);
    if (r == PP_OK) r = SamDeriveKey(0x01, kModuleDeriveP2);
    if (r != PP_OK) return r;
    const uint8_t zeros[kBlock] = {};
    r = SamPutData(zeros);
    if (r != PP_OK) return r;

    uint8_t data[kVerifyDataMax] = {};
    int16_t n = 0;
    std::memcpy(data, cdol1Data, static_cast<size_t>(cdol1DataLength));
    n = cdol1DataLength;
    std::memcpy(data + n, EmvAip(), EMV_AIP_SIZE);
    n += EMV_AIP_SIZE;
    std::memcpy(data + n, answer + kAnswerAtc, kAtcSize);
    n += kAtcSize;
    std::memcpy(data + n, answer + kAnswerCvr, kCvrSize);
    n += kCvrSize;
    n = static_cast<int16_t>((n + kBlock - 1) / kBlock * kBlock);  // the buffer is zeroed
    return SamVerifyCryptogram(0x00, data, n, answer + kAnswerAc);
}

// True when the module is to check the ARQC: a domestic card whose answer carries cryptogram
// version 0C with an IAD long enough to hold the CVR.
bool ModuleCheckApplies(const uint8_t* answer, int16_t answerLength) {
    return EmvCountryRelation() == EMV_COUNTRY_DOMESTIC && answerLength >= kAnswerModuleMinimum &&
           answer[kAnswerCryptogramVersion] == kModuleCryptogramVersion &&
           answer[kAnswerIadLength] >= kModuleIadMinimum;
}

}  // namespace

int16_t EmvGenerateAc(bool arqc) {
    int16_t cdol1Length = 0;
    uint8_t* cdol1 = nullptr;
    if (!StoreFind(0x8C, &cdol1Length, &cdol1)) return PP_ERR_CARD_DATA;
    int16_t r = AddTcHash(cdol1, cdol1Length);
    if (r != PP_OK) return r;

    uint8_t data[GENERATE_AC_DATA_MAX];
    int16_t dataLength = 0;
    r = DolBuild(cdol1, cdol1Length, GENERATE_AC_DATA_MAX, data, &dataLength);
    if (r != PP_OK) return r;
    uint8_t answer[GENERATE_AC_ANSWER_MAX];
    int16_t answerLength = 0;
    r = CardGenerateAc(arqc ? kP1Arqc : kP1Aac, dataLength, data, GENERATE_AC_ANSWER_MAX,
                       &answerLength, answer);
    if (r != PP_OK) return r;
    if (!arqc) return PP_ERR_DECLINED;
    // A format 1 answer is delivered as the card gave it: one too short to hold CID, ATC and
    // the cryptogram lacks what an ARQC must carry.
    if (answerLength < kAnswerIadLength) return PP_ERR_MISSING_DATA;
    const uint8_t type = answer[kAnswerCid] & kCidTypeMask;
    if (type == kCidAac || type == kCidTc) return PP_ERR_DECLINED;

    if (!ModuleCheckApplies(answer, answerLength)) return PP_OK;
    r = SamStartup(true);
    if (r != PP_OK) return r;
    if (SamModuleKind() == SAM_KIND_INTERINDUSTRY) return PP_OK;
    return ModuleConfirmsArqc(data, dataLength, answer);
}

// Initiate application processing and read application data. See EMV 4.4 Book 3, 10.1 and
// 10.2.
#include "emv/app_data.h"

#include <cstring>

#include "config/trace.h"
#include "emv/card_commands.h"
#include "emv/dol.h"
#include "emv/store.h"
#include "emv/terminal_data.h"
#include "slot/internal_codes.h"
#include "tornikel.h"
#include "util/tlv.h"

namespace {

enum : int16_t {
    ANSWER_MAX = 255,  // FCI, PDOL data, processing options and records
    PDOL_MAX = 32,     // longest PDOL the step accepts
    OPTIONS_MIN = 6,   // AIP and one AFL entry
    OPTIONS_MAX = 42,  // AIP and ten AFL entries
    AFL_ENTRY_BYTES = 4,
    SFI_TEMPLATE_LAST = 10,  // SFI 1 to 10 hold EMV records inside template 70
    SFI_LAST = 30,
};

uint8_t g_abStaticData[EMV_STATIC_DATA_SIZE];
int16_t g_iStaticLength = 0;

// The data objects taken from the records, in the order they are looked for.
const uint16_t kRecordTags[] = {
    0x5F24, 0x5A,   0x8C,   0x57,   0x5F20, 0x5F28, 0x5F34, 0x8E,   0x9F07, 0x9F0E, 0x9F0F,
    0x9F1F, 0x5F25, 0x5F30, 0x8D,   0x8F,   0x90,   0x92,   0x93,   0x97,   0x9F05, 0x9F08,
    0x9F0B, 0x9F0D, 0x9F14, 0x9F20, 0x9F23, 0x9F32, 0x9F3B, 0x9F42, 0x9F43, 0x9F44, 0x9F4A,
};
// Required after reading: the transaction cannot go on without them.
const uint16_t kRequiredTags[] = {0x5F24, 0x5A, 0x8C};
// Expected after reading: a missing one sets ICC data missing in the TVR.
const uint16_t kExpectedTags[] = {0x57,   0x5F20, 0x5F28, 0x5F34, 0x8E,
                                  0x9F07, 0x9F0E, 0x9F0F, 0x9F1F};
// A card read through its fixed record takes these three, and needs all of them.
const uint16_t kFallbackTags[] = {0x57, 0x5F20, 0x9F1F};
// SFI 1, record 1 only, no record for offline data authentication.
const uint8_t kFallbackAfl[] = {0x08, 0x01, 0x01, 0x00};

struct TagList {
    const uint16_t* tags;
    int16_t count;
};

template <size_t N>
constexpr TagList ListOf(const uint16_t (&tags)[N]) {
    return {tags, static_cast<int16_t>(N)};
}

// Finds a required tag in data. Returns 0, -48 when it is not there, -47 for broken coding.
int16_t FindRequired(uint16_t tag, int16_t dataLength, const uint8_t* data, int16_t* length,
                     const uint8_t** value) {
    if (TlvFind(tag, 0, dataLength, data, length, value)) return PP_OK;
    return *length < 0 ? PP_ERR_CARD_CODING : PP_ERR_CARD_DATA;
}

// Adds tag to the store when data holds it. Returns 0, -47 for broken coding, or the code of
// the store (-48 for an object the store already holds).
int16_t AddWhenPresent(uint16_t tag, int16_t dataLength, const uint8_t* data) {
    int16_t length = 0;
    const uint8_t* value = nullptr;
    if (TlvFind(tag, 0, dataLength, data, &length, &value)) {
        return StoreAdd(tag, length, value, nullptr);
    }
    return length < 0 ? PP_ERR_CARD_CODING : PP_OK;
}

// Returns the first tag of the list that the store lacks, or 0 when it holds them all.
uint16_t FirstMissing(TagList list) {
    for (int16_t i = 0; i < list.count; ++i) {
        if (!StoreFind(list.tags[i], nullptr, nullptr)) return list.tags[i];
    }
    return 0;
}

// The final SELECT and the FCI objects; the PDOL data into pdolData. Returns 0 or a code.
int16_t SelectApplication(const uint8_t* aid, int16_t aidLength, uint8_t* pdolData,
                          int16_t* pdolLength) {
    uint8_t fci[ANSWER_MAX];
    int16_t fciLength = 0;
    int16_t r = CardSelect(0x00, aid, aidLength, ANSWER_MAX, true, &fciLength, fci);
    // A blocked application (62 83), an answer without FCI template (-188) or any other status
    // of the card ends the step here as a card that does not answer as it should.
    if (r <= PP_ERR_CARD_STATUS) return PP_ERR_CARD_CODING;
    if (r != 0) return r;

    int16_t length = 0;
    const uint8_t* value = nullptr;
    r = FindRequired(0x84, fciLength, fci, &length, &value);
    if (r != 0) return r;
    r = StoreAdd(0x84, length, value, nullptr);
    if (r != 0) return r;

    int16_t a5Length = 0;
    const uint8_t* a5 = nullptr;
    r = FindRequired(0xA5, fciLength, fci, &a5Length, &a5);
    if (r != 0) return r;

    r = AddWhenPresent(0x50, a5Length, a5);
    if (r != 0) return r;
    r = AddWhenPresent(0x87, a5Length, a5);
    if (r != 0) return r;
    if (TlvFind(0x9F11, 0, a5Length, a5, &length, &value)) {
        // Issuer Code Table Index: ISO/IEC 8859 part 1 to 10, in BCD.
        const bool valid =
            length == 1 && ((value[0] >= 0x01 && value[0] <= 0x09) || value[0] == 0x10);
        if (!valid) return PP_ERR_CARD_DATA;
        r = StoreAdd(0x9F11, length, value, nullptr);
        if (r != 0) return r;
    } else if (length < 0) {
        return PP_ERR_CARD_CODING;
    }

    *pdolLength = 0;
    if (!TlvFind(0x9F38, 0, a5Length, a5, &length, &value)) {
        return length < 0 ? PP_ERR_CARD_CODING : PP_OK;  // no PDOL: empty data
    }
    if (length > PDOL_MAX) return PP_ERR_INTERNAL;
    return DolBuild(value, length, ANSWER_MAX, pdolData, pdolLength);
}

// GET PROCESSING OPTIONS. Returns 0 with the AIP written into the store and the AFL in afl,
// or with *fallback set when the card does not know the command (it answers a status that the
// command layer does not map: 6D 00, 6E 00...); or a code.
int16_t GetProcessingOptions(const uint8_t* pdolData, int16_t pdolLength, uint8_t* afl,
                             int16_t* aflLength, bool* fallback) {
    uint8_t options[ANSWER_MAX];
    int16_t length = 0;
    *fallback = false;
    int16_t r = CardGetProcessingOptions(pdolLength, pdolData, ANSWER_MAX, &length, options);
    if (r == PP_ERR_CARD_STATUS) {
        *fallback = true;
        return PP_OK;
    }
    // Every mapped status refuses the processing, -188 (a format 2 answer without a usable AIP
    // or AFL) included.
    if (r <= PP_ERR_CARD_STATUS) return PP_ERR_NOT_ACCEPTED;
    if (r != 0) return r;

    if (length < OPTIONS_MIN || (length - 2) % AFL_ENTRY_BYTES != 0) return PP_ERR_CARD_DATA;
    if (length > OPTIONS_MAX) return PP_ERR_INTERNAL;

    // The flow placed the AIP (2 zero bytes) in the store; should it be missing, it is added.
    int16_t aipLength = 0;
    uint8_t* aip = nullptr;
    if (StoreFind(0x82, &aipLength, &aip) && aipLength == 2) {
        std::memcpy(aip, options, 2);
    } else {
        r = StoreAdd(0x82, 2, options, nullptr);
        if (r != 0) return r;
    }
    *aflLength = static_cast<int16_t>(length - 2);
    std::memcpy(afl, options + 2, static_cast<size_t>(*aflLength));
    return PP_OK;
}

// Appends to the static data to be authenticated. Returns 0, or -7 when it would exceed the
// buffer (nothing is appended then).
int16_t AppendStaticData(const uint8_t* data, int16_t length) {
    if (length > EMV_STATIC_DATA_SIZE - g_iStaticLength) return PP_ERR_INTERNAL;
    if (length > 0)
        std::memcpy(g_abStaticData + g_iStaticLength, data, static_cast<size_t>(length));
    g_iStaticLength = static_cast<int16_t>(g_iStaticLength + length);
    return PP_OK;
}

// Reads one record and takes its data objects. Returns 0 or a code.
int16_t ReadRecord(uint8_t sfi, uint8_t record, bool forOfflineData, TagList tags) {
    uint8_t answer[ANSWER_MAX];
    int16_t answerLength = 0;
    int16_t r = CardReadRecord(sfi, record, ANSWER_MAX, false, &answerLength, answer);
    if (r == PP_ERR_RECORD_NOT_FOUND) return PP_ERR_CARD_DATA;
    if (r <= PP_ERR_CARD_STATUS) return PP_ERR_CARD_CODING;
    if (r != 0) return r;

    // SFI 11 to 30 may hold records without template 70; they give no data objects. Broken
    // coding is refused whatever the SFI.
    const bool emvFile = sfi <= SFI_TEMPLATE_LAST;
    int16_t length = 0;
    const uint8_t* value = nullptr;
    const bool hasTemplate = TlvFind(0x70, 0, answerLength, answer, &length, &value);
    if (!hasTemplate && (length < 0 || emvFile)) return PP_ERR_CARD_CODING;

    if (forOfflineData) {
        r = emvFile ? AppendStaticData(value, length) : AppendStaticData(answer, answerLength);
        if (r != 0) return r;
    }
    if (!hasTemplate) return PP_OK;
    for (int16_t i = 0; i < tags.count; ++i) {
        r = AddWhenPresent(tags.tags[i], length, value);
        if (r != 0) return r;
    }
    return PP_OK;
}

// Reads every record that the AFL names. Returns 0 or a code.
int16_t ReadRecords(const uint8_t* afl, int16_t aflLength, TagList tags) {
    int16_t aipLength = 0;
    uint8_t* aip = nullptr;
    const bool sda =
        StoreFind(0x82, &aipLength, &aip) && aipLength >= 1 && (aip[0] & AIP1_SDA_SUPPORTED) != 0;
    for (int16_t e = 0; e + AFL_ENTRY_BYTES <= aflLength;
         e = static_cast<int16_t>(e + AFL_ENTRY_BYTES)) {
        const uint8_t sfi = static_cast<uint8_t>(afl[e] >> 3);
        const int16_t first = afl[e + 1];
        const int16_t last = afl[e + 2];
        const int16_t offline = afl[e + 3];
        if (first == 0 || last < first || offline > last - first + 1 || sfi < 1 || sfi > SFI_LAST) {
            return PP_ERR_CARD_DATA;
        }
        for (int16_t record = first; record <= last; ++record) {
            const bool forOfflineData = sda && record < first + offline;
            int16_t r = ReadRecord(sfi, static_cast<uint8_t>(record), forOfflineData, tags);
            if (r != 0) return r;
        }
    }
    return PP_OK;
}

// Sets ICC data missing in the TVR held by the store (the flow places it there before the
// step; without it there is no bit to set).
void SetIccDataMissing() {
    int16_t length = 0;
    uint8_t* tvr = nullptr;
    if (StoreFind(0x95, &length, &tvr) && length >= 1) tvr[0] |= TVR1_ICC_DATA_MISSING;
}

}  // namespace

int16_t EmvReadAppData(const uint8_t* aid, int16_t aidLength) {
    TraceLine("-- EMV: Get Processing Options");
    uint8_t pdolData[ANSWER_MAX];
    int16_t pdolLength = 0;
    int16_t r = SelectApplication(aid, aidLength, pdolData, &pdolLength);
    if (r != 0) return r;

    uint8_t afl[OPTIONS_MAX];
    int16_t aflLength = 0;
    bool fallback = false;
    r = GetProcessingOptions(pdolData, pdolLength, afl, &aflLength, &fallback);
    if (r != 0) return r;
    if (fallback) {
        aflLength = sizeof kFallbackAfl;
        std::memcpy(afl, kFallbackAfl, sizeof kFallbackAfl);
    }

    TraceLine("-- EMV: Read Application Data");
    g_iStaticLength = 0;
    r = ReadRecords(afl, aflLength, fallback ? ListOf(kFallbackTags) : ListOf(kRecordTags));
    if (r != 0) return r;

    if (FirstMissing(fallback ? ListOf(kFallbackTags) : ListOf(kRequiredTags)) != 0) {
        return PP_ERR_CARD_DATA;
    }
    if (fallback) return CHIP_FIXED_RECORD;
    if (FirstMissing(ListOf(kExpectedTags)) != 0) SetIccDataMissing();
    return PP_OK;
}

uint8_t* EmvStaticData(int16_t* length) {
    if (length != nullptr) *length = g_iStaticLength;
    return g_abStaticData;
}

void EmvStaticDataSetLength(int16_t length) {
    if (length >= 0 && length <= EMV_STATIC_DATA_SIZE) g_iStaticLength = length;
}

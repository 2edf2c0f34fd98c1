#include "purse/purse_log.h"

#include <cstring>

#include "config/purse_params.h"
#include "emv/card_commands.h"
#include "purse/purse_card.h"
#include "purse/purse_log_record.h"
#include "purse/purse_options.h"
#include "purse/purse_session.h"
#include "tornikel.h"
#include "util/tlv.h"

namespace {

enum : uint16_t {
    LOG_FILE_OFFSET = 0x0040,  // the log file: application identifier OR 0040
    GET_DATA_LOG_COUNT = 0x0108,
    TAG_LOG_COUNT = 0xCA,
};

enum : int16_t {
    LOG_COUNT_AT = 4,  // selection data byte of the entry count
    LOG_COUNT_MAX = 32,
    KIND_AT = 2,
};

enum : uint8_t { CHIP_LOG_SFI = 1, READ_NEXT = 0x02 };

// The end of the log: -100 once, and the next call starts again from the first record.
int16_t LogEnd() {
    g_purseSession.iLogPos = PURSE_LOG_POS_UNKNOWN;
    return PP_ERR_PURSE_LOG_END;
}

// A card status failure (-180 and below) of the chip purse is a malformed answer here.
int16_t ChipFailure(int16_t r) {
    return r > PP_ERR_CARD_STATUS ? r : PP_ERR_CARD_CODING;
}

// The log's entry count. Returns 0 with *count set, or the failure.
int16_t LogCount(int16_t* count) {
    if (g_purseSession.wPurseKind == PURSE_KIND_CARD) {
        uint8_t selection[PURSE_RESPONSE_MAX];
        int16_t length = 0;
        int16_t r = PurseCardSelect(PURSE_SELECT_CHILD, g_purseApp.wAppId | LOG_FILE_OFFSET,
                                    &length, selection);
        if (r == PP_ERR_PURSE_NOT_FOUND) return PP_ERR_PURSE_LOG_END;
        if (r != PP_OK) return r;
        if (length <= LOG_COUNT_AT) return PP_ERR_PURSE_LENGTH;
        *count = selection[LOG_COUNT_AT];
        return PP_OK;
    }
    uint8_t answer[LOG_COUNT_MAX];
    int16_t length = 0;
    int16_t r = PurseGetData(GET_DATA_LOG_COUNT, LOG_COUNT_MAX, &length, answer);
    if (r != PP_OK) return ChipFailure(r);
    int16_t valueLength = 0;
    const uint8_t* value = nullptr;
    if (!TlvFind(TAG_LOG_COUNT, 0, length, answer, &valueLength, &value) || valueLength != 1) {
        return PP_ERR_CARD_CODING;
    }
    *count = value[0];
    return PP_OK;
}

// Reads the record at the current position. Returns 0 with *report telling whether it is one
// to report, or the failure.
int16_t ReadRecord(uint8_t* record, bool* report) {
    std::memset(record, 0, CHIP_PURSE_LOG_READ_MAX);
    if (g_purseSession.wPurseKind == PURSE_KIND_CARD) {
        int16_t r = PurseCardReadRecord(0x00, READ_NEXT, PURSE_LOG_RECORD_LEN, record);
        *report = r == PP_OK && record[KIND_AT] != 0;
        return r;
    }
    int16_t length = 0;
    int16_t r = CardReadRecord(CHIP_LOG_SFI, static_cast<uint8_t>(g_purseSession.iLogPos),
                               CHIP_PURSE_LOG_READ_MAX, false, &length, record);
    if (r != PP_OK) return ChipFailure(r);
    if (length < CHIP_PURSE_LOG_READ_MAX) {
        std::memset(record + length, 0, static_cast<size_t>(CHIP_PURSE_LOG_READ_MAX - length));
    }
    *report = length > KIND_AT && (record[KIND_AT] == 1 || record[KIND_AT] == 3);
    return PP_OK;
}

}  // namespace

bool PurseLogClearOutput(char* out) {
    bool currencyMode = PurseRecordMode() != 0;
    std::memset(out, ' ', currencyMode ? PP_LOG_OUTPUT_SIZE_CURRENCY : PP_LOG_OUTPUT_SIZE);
    return currencyMode;
}

int16_t PurseReadLog(char* out, bool currencyMode) {
    PurseSession& s = g_purseSession;
    if (s.wPurseKind == PURSE_KIND_NONE) return PP_ERR_NO_PURSE_CARD;
    if (g_purseApp.bOptions & PURSE_OPT_NO_LOG) return PP_ERR_PURSE_DISABLED;
    if (s.iLogPos == 0) return LogEnd();
    if (s.iLogPos < 0) {
        int16_t count = 0;
        int16_t r = LogCount(&count);
        if (r != PP_OK) return r;
        s.iLogPos = count;
        if (s.iLogPos == 0) return LogEnd();
    }
    while (s.iLogPos > 0) {
        uint8_t record[CHIP_PURSE_LOG_READ_MAX];
        bool report = false;
        int16_t r = ReadRecord(record, &report);
        if (r != PP_OK) return r;
        if (report) {
            if (s.wPurseKind == PURSE_KIND_CARD) {
                PurseLogOutput(record, currencyMode, out);
            } else {
                ChipPurseLogOutput(record, out);
            }
            --s.iLogPos;
            return PP_OK;
        }
        --s.iLogPos;
    }
    return LogEnd();
}

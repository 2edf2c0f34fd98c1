// BIN range table: loading with its check value, and the byte-by-byte range look-up.
#include "card/bin_table.h"

#include <cstdio>
#include <cstring>

#include "util/convert.h"
#include "config/config.h"
#include "config/trace.h"
#include "platform/platform.h"
#include "tornikel.h"

namespace {

const int kPathMax = 63;
const int kDigits = 6;  // leading PAN digits looked up, 3 BCD bytes

// Every PAN beginning with 4: the track 1 and service code tests apply.
const uint8_t kBuiltInRecord[BIN_RECORD_SIZE] = {
    0x40, 0x00, 0x00, 0x49, 0x99, 0x99, BIN_CHIP_BY_TRACK1 | BIN_CHIP_BY_SERVICE};

// -1 means nothing is loaded. 0 is a valid loaded state, a file holding only its check value, and
// stops further loading just as a filled table does.
int16_t s_count = -1;
uint8_t s_records[BIN_RECORDS_MAX * BIN_RECORD_SIZE];

void InstallBuiltIn() {
    std::memcpy(s_records, kBuiltInRecord, BIN_RECORD_SIZE);
    s_count = 1;
}

bool RecordMatches(const uint8_t* record, const uint8_t* bin) {
    for (int k = 0; k < kDigits / 2; ++k) {
        // Each byte is held to its own bounds, which is stricter than comparing whole numbers:
        // with bounds 401050 and 412020, 405000 lies between them but fails, because its second
        // byte 0x50 is above 0x20.
        if (bin[k] < record[k] || bin[k] > record[3 + k]) return false;
    }
    return true;
}

}  // namespace

uint16_t BinCheckValue(const uint8_t* data, int16_t n) {
    uint16_t check = 0;
    for (int i = 0; data != nullptr && i < n; ++i) {
        uint16_t d = static_cast<uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            // The XOR comes before the shift, so 0x1821 takes effect as 0x3042; swapping the two
            // steps without changing the constant would give other check values.
            if ((check ^ d) & 0x8000) check ^= 0x1821;
            check = static_cast<uint16_t>(check << 1);
            d = static_cast<uint16_t>(d << 1);
        }
    }
    return check;
}

int16_t BinTableLoad() {
    if (s_count >= 0) return PP_OK;

    char path[kPathMax + 1];
    if (!ConfigGetBounded("General", "BINFile", "", path, kPathMax)) {
        // A name that does not fit is a configuration error: the built-in table would accept
        // cards that the configured one refuses.
        char text[64];
        ConfigTooLongText("General", "BINFile", text, sizeof text);
        TraceLine(text);
        return PP_ERR_BIN_TABLE;
    }
    if (path[0] == '\0') {
        InstallBuiltIn();
        return PP_OK;
    }
    std::FILE* file = static_cast<std::FILE*>(PlatFileOpen(path, "rb"));
    if (file == nullptr) {
        InstallBuiltIn();
        return PP_OK;
    }
    uint8_t bytes[BIN_FILE_MAX];
    const int m = static_cast<int>(std::fread(bytes, 1, sizeof bytes, file));
    std::fclose(file);

    // An empty file fails here too (0 % 7 is 0), so m is at least 2 below and the check value can
    // be indexed. 16 bytes pass as two records plus the check value.
    if (m % BIN_RECORD_SIZE != 2) return PP_ERR_BIN_TABLE;
    const int16_t recordBytes = static_cast<int16_t>(m - 2);
    const uint16_t stored = static_cast<uint16_t>((bytes[m - 2] << 8) | bytes[m - 1]);
    if (BinCheckValue(bytes, recordBytes) != stored) return PP_ERR_BIN_TABLE;

    // Reached only after the check value matched, so a bad file leaves the table unloaded. The
    // read limit of 142 bytes keeps recordBytes within the 140 of s_records.
    std::memcpy(s_records, bytes, recordBytes);
    s_count = static_cast<int16_t>(recordBytes / BIN_RECORD_SIZE);
    return PP_OK;
}

uint8_t BinTableLookup(const char* pan) {
    if (pan == nullptr) return 0;
    int16_t digits = 0;
    while (digits < kDigits && pan[digits] != '\0') ++digits;
    uint8_t bin[kDigits / 2];
    DigitsToBcd(bin, pan, kDigits / 2, digits, 0x0);
    // A count of -1 skips the loop, giving 0 before any load. The first match wins, so a narrow
    // range must precede a wider one that overlaps it.
    for (int r = 0; r < s_count; ++r) {
        const uint8_t* record = s_records + r * BIN_RECORD_SIZE;
        if (RecordMatches(record, bin)) return record[6];
    }
    return 0;
}

int16_t BinTableCount() {
    return s_count;
}

void BinTableResetForTests() {
    s_count = -1;
}

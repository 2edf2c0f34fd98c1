/*
 * Turns fixed-position text records into checked structures and uses them to decide whether a card
 * number is accepted. Reads go through PurseReadRecord to the source in s_source, and the parsers
 * ask that same source for its mode before they choose field positions, so text and mode must come
 * from one source. Both parsers work on a local copy and hand it over at the end. The acceptance
 * check joins the two halves: it reads the product list, then reads, parses and tests each listed
 * record until one fits.
 */
#include "config/purse_params.h"

#include <cstring>

#include "util/convert.h"
#include "config/purse_library.h"
#include "tornikel.h"

PurseAppRecord g_purseApp = {};

namespace {

const PurseRecordSource kLibrarySource = {MpbReadParameter, MpbGetMode};
// Shared by the reads and the mode query; it is never null, because PurseSetRecords puts the
// library source back when given null.
const PurseRecordSource* s_source = &kLibrarySource;

// Length of the text: the bytes before the first zero byte, at most `size`.
int16_t TextLength(const char* text, int16_t size) {
    // A null text counts as empty, so the parsers refuse it on its length before they index it.
    if (text == nullptr || size <= 0) return 0;
    int16_t n = 0;
    while (n < size && text[n] != '\0') ++n;
    return n;
}

// Two hexadecimal digits, "1F" giving 31; `out` is written only when both are valid.
bool Hex8(const char* text, uint8_t* out) {
    uint16_t value = 0;
    if (!HexToWord(text, 2, &value)) return false;
    *out = static_cast<uint8_t>(value);
    return true;
}

bool Hex4Bits(const char* text, uint8_t* out) {
    uint16_t value = 0;
    if (!HexToWord(text, 1, &value)) return false;
    *out = static_cast<uint8_t>(value);
    return true;
}

// The cast does not check the range, so the digit count must suit T: 2 digits (99) fit a uint8_t,
// 4 digits (9999) a uint16_t, and 5 digits (99999) need a uint32_t.
template <typename T>
bool Decimal(const char* text, int16_t digits, T* out) {
    uint32_t value = 0;
    if (!DecToNumChecked(text, digits, &value)) return false;
    *out = static_cast<T>(value);
    return true;
}

// Field positions of the purse application record; -1: not in this layout.
struct AppLayout {
    int16_t length;  // the value required at positions 2-3
    int8_t appId, byteA, fileNoPin, filePin, aid, label, options, options2, currency, pinMode,
        threshold, byteG, numberH, grace;
};

// In each layout the required length counts the characters after the four-character header: here
// the grace period takes positions 58 to 60, so the text has 61 characters, 4 + 57. Moving a field
// means keeping this sum and the PURSE_APP_RECORD_MAX buffer in step.
const AppLayout kOlderLayout = {57, 4, 8, 10, 12, -1, 16, 32, 36, -1, 37, 39, 44, 46, 58};
const AppLayout kVersion0Layout = {61, 5, 9, 11, 13, -1, 17, 33, 37, 38, 41, 43, 48, 50, 62};
const AppLayout kVersion1Layout = {63, -1, -1, -1, -1, 5, 19, 35, 39, 40, 43, 45, 50, 52, 64};

// Reads the fields of the layout into `r`. False at the first field not of its coding.
bool ReadAppFields(const char* t, const AppLayout& l, PurseAppRecord* r) {
    // Fields are written as they are read, so a refusal leaves `r` partly filled; the caller must
    // pass a copy.
    if (l.appId >= 0 && !HexToWord(t + l.appId, 4, &r->wAppId)) return false;
    if (l.byteA >= 0 && !Hex8(t + l.byteA, &r->bByteA)) return false;
    if (l.fileNoPin >= 0 && !Hex8(t + l.fileNoPin, &r->bFileNoPin)) return false;
    if (l.filePin >= 0 && !Hex8(t + l.filePin, &r->bFilePin)) return false;
    if (l.aid >= 0) HexToBytes(r->abAid, t + l.aid, sizeof r->abAid);  // not checked
    std::memcpy(r->szLabel, t + l.label, 16);
    r->szLabel[16] = '\0';
    if (!Hex8(t + l.options, &r->bOptions)) return false;
    if (!Hex4Bits(t + l.options2, &r->bOptions2)) return false;
    if (l.currency >= 0 && !Decimal(t + l.currency, 3, &r->wCurrency)) return false;
    if (!Hex8(t + l.pinMode, &r->bPinMode)) return false;
    if (!Decimal(t + l.threshold, 5, &r->dwPinThreshold)) return false;
    if (!Hex8(t + l.byteG, &r->bByteG)) return false;
    if (!Decimal(t + l.numberH, 5, &r->dwNumberH)) return false;
    return Decimal(t + l.grace, 3, &r->wGraceDays);
}

// True when every character of the n-character pattern is 'X' or equals the text's; a text
// that ends within the n characters does not match.
bool PatternMatches(const char* pattern, const char* text, int n) {
    for (int i = 0; i < n; ++i) {
        // Tested before the 'X', so a wildcard cannot match the terminator and nothing beyond it
        // is read.
        if (text[i] == '\0') return false;
        if (pattern[i] != 'X' && pattern[i] != text[i]) return false;
    }
    return true;
}

// Product record body after the header: fields from position 5 up to `end`. Returns 0 or -203.
int16_t ReadProductFields(const char* t, int16_t end, bool newer, PurseProductRecord* r) {
    // The fixed fields need no bounds checks: the caller has made sure the text reaches `end`, at
    // least 50 (newer: 53), while they stop at position 36 (newer: 39).
    const char c = t[5];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == ' ')) {
        return PP_ERR_PURSE_RECORD_CODING;
    }
    r->cClass = c;
    int16_t p = 6;
    if (!HexToWord(t + p, 4, nullptr)) return PP_ERR_PURSE_RECORD_CODING;
    p += 4;
    if (!Decimal(t + p, 4, &r->wProductCode)) return PP_ERR_PURSE_RECORD_CODING;
    p += 4;
    if (newer) {
        if (!Decimal(t + p, 3, &r->wCurrency)) return PP_ERR_PURSE_RECORD_CODING;
        p += 3;
    }
    // These 22 digits must be decimal but are not stored.
    static const int16_t kUnused[] = {5, 7, 8, 2};
    for (int16_t digits : kUnused) {
        if (!DecToNumChecked(t + p, digits, nullptr)) return PP_ERR_PURSE_RECORD_CODING;
        p += digits;
    }
    // Service code patterns up to the letter 'L'.
    for (;;) {
        if (p >= end) return PP_ERR_PURSE_RECORD_CODING;
        // Looked for before the count is checked, so ten patterns followed by 'L' pass and an
        // eleventh is refused. A pattern cannot begin with 'L'.
        if (t[p] == 'L') {
            ++p;
            break;
        }
        if (r->bServiceCount == PURSE_SERVICE_PATTERNS_MAX || end - p < 3) {
            return PP_ERR_PURSE_RECORD_CODING;
        }
        // Copies three characters into a four-byte slot; the terminator comes from the caller's
        // zeroed record.
        std::memcpy(r->aszServiceCodes[r->bServiceCount++], t + p, 3);
        p += 3;
    }
    if (end - p < 2 || !Decimal(t + p, 2, &r->bCardLength1)) return PP_ERR_PURSE_RECORD_CODING;
    p += 2;
    if (end - p < 2 || !Decimal(t + p, 2, &r->bCardLength2)) return PP_ERR_PURSE_RECORD_CODING;
    p += 2;
    while (end - p >= 6) {
        if (r->bCardPatternCount == PURSE_CARD_PATTERNS_MAX) return PP_ERR_PURSE_RECORD_CODING;
        std::memcpy(r->aszCardPatterns[r->bCardPatternCount++], t + p, 6);
        p += 6;
    }
    // One to five characters left over do not make a pattern and refuse the record.
    return p == end ? 0 : PP_ERR_PURSE_RECORD_CODING;
}

}  // namespace

const PurseRecordSource* PurseRecords() {
    return s_source;
}

void PurseSetRecords(const PurseRecordSource* source) {
    s_source = source != nullptr ? source : &kLibrarySource;
}

int16_t PurseRecordMode() {
    return s_source->getMode();
}

int16_t PurseReadRecord(char type, int16_t number, int16_t maxLength, char* buffer) {
    if (buffer == nullptr || maxLength < 1) return PP_ERR_PARAM;
    std::memset(buffer, 0, static_cast<size_t>(maxLength) + 1);
    const int16_t r = s_source->readParameter(type, number, maxLength, buffer);
    // Set again after the call, so the text ends here whatever the source wrote to this byte.
    buffer[maxLength] = '\0';
    return r;
}

int16_t PurseReadAppList(char* list) {
    return PurseReadRecord('L', 0, PURSE_APP_LIST_MAX, list);
}

int16_t PurseReadOperator(char* record) {
    return PurseReadRecord('O', 0, PURSE_OPERATOR_MAX, record);
}

int16_t PurseReadAppRecord(uint8_t number, char* text) {
    return PurseReadRecord('N', number, PURSE_APP_RECORD_MAX, text);
}

int16_t PurseReadProductList(char* list) {
    return PurseReadRecord('X', 0, PURSE_PRODUCT_LIST_MAX, list);
}

int16_t PurseReadProduct(uint8_t number, char* text) {
    return PurseReadRecord('W', number, PURSE_PRODUCT_MAX, text);
}

int16_t PurseReadDebitDigits(char* record) {
    return PurseReadRecord('?', 0, PURSE_DEBIT_DIGITS_MAX, record);
}

int16_t PurseReadLogText(char* record) {
    return PurseReadRecord('Q', 0, PURSE_LOG_TEXT_MAX, record);
}

int16_t PurseReadLogNumber(char* record) {
    return PurseReadRecord('T', 0, PURSE_LOG_NUMBER_MAX, record);
}

int16_t PurseAppRecordParse(const char* text, int16_t size, PurseAppRecord* out) {
    const int16_t length = TextLength(text, size);
    if (length < 1 || text[0] != 'N') return PP_ERR_PURSE_RECORD_CODING;
    // A text that ends before the length (or the version) counts as the wrong length.
    if (length < 4) return PP_ERR_PURSE_RECORD_LENGTH;
    const uint32_t declared = DecToNum(text + 2, 2);
    const AppLayout* layout = nullptr;
    // The mode is tested first because in the older layout position 4 is already the first digit
    // of the application identifier, not a version character.
    if (PurseRecordMode() == 0) {
        layout = &kOlderLayout;
    } else if (length >= 5 && text[4] == '0') {
        layout = &kVersion0Layout;
    } else if (length >= 5 && text[4] == '1') {
        layout = &kVersion1Layout;
    }
    if (layout == nullptr || declared != static_cast<uint32_t>(layout->length)) {
        return PP_ERR_PURSE_RECORD_LENGTH;
    }
    // Every field must lie within the text; the grace period is the last one.
    if (length < layout->grace + 3) return PP_ERR_PURSE_RECORD_CODING;
    // Parsed into a copy, so that a record refused half-way leaves the one in use intact.
    PurseAppRecord parsed = out != nullptr ? *out : PurseAppRecord{};
    // Tells readers which identifier is current, since the other one may still hold the value of
    // an earlier record.
    parsed.bForm = layout == &kVersion1Layout ? PURSE_FORM_AID : PURSE_FORM_SHORT_ID;
    if (!ReadAppFields(text, *layout, &parsed)) return PP_ERR_PURSE_RECORD_CODING;
    if (out != nullptr) *out = parsed;
    return 0;
}

int16_t PurseProductParse(const char* text, int16_t size, PurseProductRecord* out) {
    const int16_t length = TextLength(text, size);
    if (length < 4 || text[0] != 'W') return PP_ERR_PURSE_RECORD_CODING;
    uint32_t declared = 0;
    // Three checked digits give at most 999, so `end` below fits an int16_t.
    for (int i = 1; i <= 3; ++i) {
        if (text[i] < '0' || text[i] > '9') return PP_ERR_PURSE_RECORD_CODING;
        declared = declared * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    const bool newer = PurseRecordMode() != 0;
    // The lowest length leaves 9 characters for patterns, one service code (3) and one card number
    // (6). The 201 above it are nine more service codes (27) and 29 more card patterns (174),
    // which reaches both table limits.
    const uint32_t lowest = newer ? 49 : 46;
    if (declared < lowest || declared > lowest + 201) return PP_ERR_PURSE_RECORD_LENGTH;
    const int16_t end = static_cast<int16_t>(4 + declared);
    // Starts empty rather than from `out`: the pattern counts must begin at 0 and the slots need
    // their terminators.
    PurseProductRecord parsed = {};
    // A text that ends before its declared length lacks fields.
    int16_t r =
        length < end ? PP_ERR_PURSE_RECORD_CODING : ReadProductFields(text, end, newer, &parsed);
    if (r != 0) parsed = PurseProductRecord{};
    if (out != nullptr) *out = parsed;
    return r;
}

bool PurseProductAccepted(const char* cardNumber, const char* serviceCode, uint16_t currency,
                          uint8_t* recordNumber, uint16_t* productCode) {
    if (cardNumber == nullptr) return false;
    char list[PURSE_PRODUCT_LIST_MAX + 1];
    if (PurseReadProductList(list) != 0) return false;
    const bool newer = PurseRecordMode() != 0;
    // Lengths are two digits: a longer card number equals neither.
    const int16_t cardLength = TextLength(cardNumber, 100);
    const bool serviceGiven = serviceCode != nullptr && serviceCode[0] != '\0';
    // Entries lie at positions 3 to 19, so at most 17 are tried, in list order, and the first that
    // accepts wins.
    for (int i = PURSE_LIST_FIRST; i < PURSE_PRODUCT_LIST_MAX && list[i] != '\0'; ++i) {
        const uint8_t number = static_cast<uint8_t>(list[i]);
        char text[PURSE_PRODUCT_MAX + 1];
        PurseProductRecord product;
        if (PurseReadProduct(number, text) != 0) continue;
        if (PurseProductParse(text, sizeof text, &product) != 0) continue;
        // Two zeros switch the length test off. With 16 and 0, a 16-digit number passes; an empty
        // one also equals a length here but fails the card patterns below.
        if ((product.bCardLength1 != 0 || product.bCardLength2 != 0) &&
            cardLength != product.bCardLength1 && cardLength != product.bCardLength2) {
            continue;
        }
        if (newer && currency != 0 && currency != product.wCurrency) continue;
        // Once a code is given, a product without service patterns is refused; without a code the
        // patterns are ignored.
        if (serviceGiven) {
            bool matched = false;
            for (int k = 0; k < product.bServiceCount && !matched; ++k) {
                matched = PatternMatches(product.aszServiceCodes[k], serviceCode, 3);
            }
            if (!matched) continue;
        }
        bool matched = false;
        // This test cannot be skipped: a product without card patterns accepts no card. Pattern
        // "4XXXXX" takes any number of six or more characters starting with 4.
        for (int k = 0; k < product.bCardPatternCount && !matched; ++k) {
            matched = PatternMatches(product.aszCardPatterns[k], cardNumber, 6);
        }
        if (!matched) continue;
        if (recordNumber != nullptr) *recordNumber = number;
        if (productCode != nullptr) *productCode = product.wProductCode;
        return true;
    }
    return false;
}

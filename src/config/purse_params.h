// Purse parameter records: the records read from the batch, blacklist and parameter library,
// the purse application record parse (three layouts), the product record parse and the product
// acceptance check. Records are text; positions count from 0.
//
// Every record is read into a buffer of its maximum length + 1 bytes: the library is given the
// maximum length and the last byte is always a terminating zero, so a record that fills the
// whole buffer without a terminator is still a terminated text here.
#pragma once

#include <cstdint>

// Maximum lengths given to the library (and record types / numbers).
enum : int16_t {
    PURSE_APP_LIST_MAX = 20,      // 'L' 0: purse application list
    PURSE_OPERATOR_MAX = 15,      // 'O' 0: operator record
    PURSE_APP_RECORD_MAX = 70,    // 'N' <list byte>: purse application record
    PURSE_PRODUCT_LIST_MAX = 20,  // 'X' 0: product list
    PURSE_PRODUCT_MAX = 255,      // 'W' <list byte>: product record
    PURSE_DEBIT_DIGITS_MAX = 20,  // '?' 0: digits for the purse debit records
    PURSE_LOG_TEXT_MAX = 11,      // 'Q' 0: four characters for the card log entry
    PURSE_LOG_NUMBER_MAX = 6,     // 'T' 0: two-digit number for the card log entry
};

// Lists ('L', 'X'): positions 0 to 2 are a header; from position 3 on one byte per entry (the
// number of its 'N' or 'W' record), up to a zero byte.
enum : int16_t { PURSE_LIST_FIRST = 3 };

// Where the records come from: the purse library through its loader (MpbReadParameter,
// MpbGetMode) unless a test or a fuzz target puts another source in place.
struct PurseRecordSource {
    int16_t (*readParameter)(char type, int16_t number, int16_t maxLength, char* buffer);
    int16_t (*getMode)();
};

// The source in force.
const PurseRecordSource* PurseRecords();
// Replaces the source; null restores the purse library.
void PurseSetRecords(const PurseRecordSource* source);

// The library's mode: 0 older record layouts, any other value the newer ones with a version
// character and currency codes.
int16_t PurseRecordMode();

// Reading records ------------------------------------------------------------------------------

// Reads record `type`/`number` into `buffer`, which holds maxLength + 1 bytes: the buffer is
// cleared, the library is asked for at most maxLength bytes, and buffer[maxLength] stays 0.
// Returns 0, the library's code (-211, -212 through the loader), or -2 for a null buffer or a
// maximum length below 1.
int16_t PurseReadRecord(char type, int16_t number, int16_t maxLength, char* buffer);

// The records by name; each buffer holds its maximum length + 1 bytes. List bytes are record
// numbers from 0 to 255 (the byte taken as unsigned). Results as PurseReadRecord.
int16_t PurseReadAppList(char* list);                    // 'L' 0, PURSE_APP_LIST_MAX + 1
int16_t PurseReadOperator(char* record);                 // 'O' 0, PURSE_OPERATOR_MAX + 1
int16_t PurseReadAppRecord(uint8_t number, char* text);  // 'N', PURSE_APP_RECORD_MAX + 1
int16_t PurseReadProductList(char* list);                // 'X' 0, PURSE_PRODUCT_LIST_MAX + 1
int16_t PurseReadProduct(uint8_t number, char* text);    // 'W', PURSE_PRODUCT_MAX + 1
int16_t PurseReadDebitDigits(char* record);              // '?' 0, PURSE_DEBIT_DIGITS_MAX + 1
int16_t PurseReadLogText(char* record);                  // 'Q' 0, PURSE_LOG_TEXT_MAX + 1
int16_t PurseReadLogNumber(char* record);                // 'T' 0, PURSE_LOG_NUMBER_MAX + 1

// Purse application record ('N') -----------------------------------------------------------------

enum : uint8_t {
    PURSE_FORM_SHORT_ID = 0,  // older layout and version '0': a 16-bit application identifier
    PURSE_FORM_AID = 1,       // version '1': a 7-byte AID
};

struct PurseAppRecord {
    uint8_t bForm;            // PURSE_FORM_SHORT_ID or PURSE_FORM_AID
    uint16_t wAppId;          // application identifier (4 hexadecimal digits)
    uint8_t abAid[7];         // AID (version '1')
    uint16_t wCurrency;       // currency code (newer layouts)
    uint8_t bByteA;           // byte A
    uint8_t bFileNoPin;       // file byte, without PIN
    uint8_t bFilePin;         // file byte, with PIN
    char szLabel[17];         // label, 16 characters as they are
    uint8_t bOptions;         // option flags
    uint8_t bOptions2;        // option flags 2 (one hexadecimal digit)
    uint8_t bPinMode;         // PIN mode
    uint32_t dwPinThreshold;  // PIN amount threshold
    uint8_t bByteG;           // byte G
    uint32_t dwNumberH;       // number H
    uint16_t wGraceDays;      // expiry grace period in days
};

// The purse application record of the purse application in use.
extern PurseAppRecord g_purseApp;

// Parses a purse application record of the layout that the library's mode says: older (mode 0,
// length 57), version '0' (length 61) or version '1' (length 63, AID form). The text is the bytes
// before the first zero byte or the first `size` bytes, whichever ends first; nothing beyond is
// read. `out` may be null (the text is only checked); on success the fields of the layout are
// written and the others keep their previous contents; on failure `out` is not changed.
// Returns 0, -203 (not an 'N' record, a field not of its coding, or a text too short for its
// fields) or -202 (length or version not as required).
int16_t PurseAppRecordParse(const char* text, int16_t size, PurseAppRecord* out);

// Product record ('W') ------------------------------------------------------------------------

enum : uint8_t {
    PURSE_SERVICE_PATTERNS_MAX = 10,  // service code patterns of 3 characters
    PURSE_CARD_PATTERNS_MAX = 30,     // card number patterns of 6 characters
};

struct PurseProductRecord {
    char cClass;            // '0'-'9', 'A'-'F' or a space
    uint16_t wProductCode;  // 4 decimal digits
    uint16_t wCurrency;     // newer layout; 0 in the older one
    uint8_t bServiceCount;  // service code patterns read
    char aszServiceCodes[PURSE_SERVICE_PATTERNS_MAX][4];
    uint8_t bCardLength1;  // card number lengths (0: any)
    uint8_t bCardLength2;
    uint8_t bCardPatternCount;  // card number patterns read
    char aszCardPatterns[PURSE_CARD_PATTERNS_MAX][7];
};

// Parses a product record of the layout that the library's mode says (length 46 to 247 in the
// older layout, 49 to 250 in the newer one with a currency code). The text is bounded as for
// PurseAppRecordParse; the record must end exactly after its last card number pattern. `out`
// may be null; on success it holds the record (unused patterns empty), after a failure of the
// header (type letter, length digits, length bounds) it is not changed, after any later failure
// it is cleared. Returns 0, -203 or -202 (length out of the layout's bounds).
int16_t PurseProductParse(const char* text, int16_t size, PurseProductRecord* out);

// Product acceptance check: true when one of the product records of the product list accepts
// the card number (lengths, currency in the newer layout when `currency` is not 0, the service
// code against the service code patterns when `serviceCode` is given, the first 6 characters of
// the card number against the card number patterns; 'X' in a pattern matches any character).
// Records that cannot be read or parsed are passed over. `serviceCode` (3 characters) may be
// null or empty: not given. A card number or service code shorter than the pattern matches no
// pattern. On acceptance the record's number and product code are written to `recordNumber`
// and `productCode` (either may be null); otherwise nothing is written.
bool PurseProductAccepted(const char* cardNumber, const char* serviceCode, uint16_t currency,
                          uint8_t* recordNumber, uint16_t* productCode);

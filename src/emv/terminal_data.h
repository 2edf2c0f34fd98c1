// The terminal's side of an EMV transaction: the data objects the terminal places in the EMV
// data store at the start of every flow, the TVR, TSI and AIP that the steps change in place,
// and the country relation of the card's issuer to the terminal.
//
// TVR and TSI bits as EMV 4.4 Book 3, Annex C5 and C6 name them (byte 1 is index 0).
#pragma once

#include <cstdint>

enum : int16_t {
    EMV_TVR_SIZE = 5,
    EMV_TSI_SIZE = 2,
    EMV_AIP_SIZE = 2,
    EMV_CVM_RESULTS_SIZE = 3,
};

// TVR byte 1 (index 0).
enum : uint8_t {
    TVR1_ODA_NOT_PERFORMED = 0x80,
    TVR1_SDA_FAILED = 0x40,
    TVR1_ICC_DATA_MISSING = 0x20,
    TVR1_DDA_FAILED = 0x08,
};
// TVR byte 2 (index 1).
enum : uint8_t {
    TVR2_VERSIONS_DIFFER = 0x80,
    TVR2_EXPIRED = 0x40,
    TVR2_NOT_EFFECTIVE = 0x20,
    TVR2_SERVICE_NOT_ALLOWED = 0x10,
};
// TVR byte 3 (index 2).
enum : uint8_t {
    TVR3_CVM_NOT_SUCCESSFUL = 0x80,
    TVR3_UNRECOGNISED_CVM = 0x40,
    TVR3_PIN_TRY_LIMIT_EXCEEDED = 0x20,
    TVR3_PIN_NOT_ENTERED = 0x08,
    TVR3_ONLINE_PIN_ENTERED = 0x04,
};
// TVR byte 4 (index 3).
enum : uint8_t {
    TVR4_FLOOR_LIMIT_EXCEEDED = 0x80,
    TVR4_MERCHANT_FORCED_ONLINE = 0x08,
};
// TSI byte 1 (index 0).
enum : uint8_t {
    TSI1_ODA_PERFORMED = 0x80,
    TSI1_CVM_PERFORMED = 0x40,
};
// AIP byte 1 (index 0).
enum : uint8_t {
    AIP1_SDA_SUPPORTED = 0x40,
    AIP1_CVM_SUPPORTED = 0x10,
};

// Country relation: the Issuer Country Code (5F28) against the terminal country code.
enum : uint8_t {
    EMV_COUNTRY_UNKNOWN = 0,        // 5F28 absent
    EMV_COUNTRY_DOMESTIC = 1,       // same country as the terminal
    EMV_COUNTRY_INTERNATIONAL = 2,  // another country
};

// Empties the EMV data store, resets the country relation and adds the terminal objects: TVR
// (5 zero bytes), TSI (2 zero bytes), AIP (2 zero bytes, filled by the application data step),
// 9F1A (the configured country as 4 BCD digits), 5F2A 09 86, 5F36 02, 9F09 (the terminal's
// application version 00 84), 9F33 E0 E0 80, 9F40 60 00 B0 F0 00, 9F35 21, and 9A (YYMMDD from
// characters 3 to 8 of `date`) only when a date is given (date may be null).
void EmvTerminalDataSetUp(const char* date);

// The TVR (5 bytes), TSI (2) and AIP (2) values in the store, changed in place by the steps.
// Before the first set-up they point to zero bytes of their own.
uint8_t* EmvTvr();
uint8_t* EmvTsi();
uint8_t* EmvAip();

// Sets the country relation from 5F28 (absent: unknown). Returns 0, or -48 when 5F28 is not 2
// bytes long.
int16_t EmvCountryRelationSet();
uint8_t EmvCountryRelation();

// The terminal's application version number (9F09), 2 bytes.
const uint8_t* EmvTerminalAppVersion();
// The terminal country code (9F1A), 2 BCD bytes.
const uint8_t* EmvTerminalCountry();

// The transaction date text for the date checks: the first 8 characters of `date` (fewer when
// it ends sooner), NUL-terminated in out (9 bytes). Returns out, or null when date is null.
const char* EmvDateText(const char* date, char* out);

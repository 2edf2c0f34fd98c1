// The terminal data objects of an EMV transaction and the references the steps work on.
#include "emv/terminal_data.h"

#include <cstring>

#include "util/convert.h"
#include "config/config.h"
#include "emv/store.h"
#include "tornikel.h"

namespace {

enum : int16_t {
    kDateTextLength = 8,  // "YYYYMMDD"
    kDateBcdSize = 3,     // 9A: YYMMDD
    kDateBcdDigits = 6,
    kDateYearSkip = 2,  // the century digits
};

const uint8_t kCurrencyCode[] = {0x09, 0x86};
const uint8_t kCurrencyExponent[] = {0x02};
const uint8_t kCapabilities[] = {0xE0, 0xE0, 0x80};
const uint8_t kAdditionalCapabilities[] = {0x60, 0x00, 0xB0, 0xF0, 0x00};
const uint8_t kTerminalType[] = {0x21};
const uint8_t kZeros[EMV_TVR_SIZE] = {};

// Stand-ins for the references while no set-up has placed the objects in the store.
uint8_t g_abSpareTvr[EMV_TVR_SIZE];
uint8_t g_abSpareTsi[EMV_TSI_SIZE];
uint8_t g_abSpareAip[EMV_AIP_SIZE];

uint8_t* g_pbTvr = g_abSpareTvr;
uint8_t* g_pbTsi = g_abSpareTsi;
uint8_t* g_pbAip = g_abSpareAip;
uint8_t g_bCountryRelation = EMV_COUNTRY_UNKNOWN;

// Adds an object and keeps the address of its value; when the add fails (it cannot in an empty
// store), the reference goes to zeroed spare bytes so that the steps still have somewhere to
// set their bits.
uint8_t* AddReferenced(uint16_t tag, int16_t length, uint8_t* spare) {
    uint8_t* value = nullptr;
    if (StoreAdd(tag, length, kZeros, &value) == PP_OK) return value;
    std::memset(spare, 0, static_cast<size_t>(length));
    return spare;
}

}  // namespace

void EmvTerminalDataSetUp(const char* date) {
    StoreClear();
    g_bCountryRelation = EMV_COUNTRY_UNKNOWN;
    // A failure to add is ignored: the store is empty, so every object fits.
    g_pbTvr = AddReferenced(0x95, EMV_TVR_SIZE, g_abSpareTvr);
    g_pbTsi = AddReferenced(0x9B, EMV_TSI_SIZE, g_abSpareTsi);
    g_pbAip = AddReferenced(0x82, EMV_AIP_SIZE, g_abSpareAip);
    StoreAdd(0x9F1A, 2, EmvTerminalCountry(), nullptr);
    StoreAdd(0x5F2A, sizeof kCurrencyCode, kCurrencyCode, nullptr);
    StoreAdd(0x5F36, sizeof kCurrencyExponent, kCurrencyExponent, nullptr);
    StoreAdd(0x9F09, 2, EmvTerminalAppVersion(), nullptr);
    StoreAdd(0x9F33, sizeof kCapabilities, kCapabilities, nullptr);
    StoreAdd(0x9F40, sizeof kAdditionalCapabilities, kAdditionalCapabilities, nullptr);
    StoreAdd(0x9F35, sizeof kTerminalType, kTerminalType, nullptr);
    char text[kDateTextLength + 1];
    if (EmvDateText(date, text) != nullptr) {
        uint8_t bcd[kDateBcdSize];
        DigitsToBcd(bcd, text + kDateYearSkip, kDateBcdSize, kDateBcdDigits, 0);
        StoreAdd(0x9A, kDateBcdSize, bcd, nullptr);
    }
}

uint8_t* EmvTvr() {
    return g_pbTvr;
}

uint8_t* EmvTsi() {
    return g_pbTsi;
}

uint8_t* EmvAip() {
    return g_pbAip;
}

int16_t EmvCountryRelationSet() {
    int16_t length = 0;
    uint8_t* value = nullptr;
    g_bCountryRelation = EMV_COUNTRY_UNKNOWN;
    if (!StoreFind(0x5F28, &length, &value)) return PP_OK;
    if (length != 2) return PP_ERR_CARD_DATA;
    g_bCountryRelation = std::memcmp(value, EmvTerminalCountry(), 2) == 0
                             ? EMV_COUNTRY_DOMESTIC
                             : EMV_COUNTRY_INTERNATIONAL;
    return PP_OK;
}

uint8_t EmvCountryRelation() {
    return g_bCountryRelation;
}

const uint8_t* EmvTerminalAppVersion() {
    return g_terminalSettings.abAppVersion;
}

const uint8_t* EmvTerminalCountry() {
    return g_terminalSettings.abCountry;
}

const char* EmvDateText(const char* date, char* out) {
    if (date == nullptr) return nullptr;
    // The host promises 8 characters; a shorter text is read up to its end, never beyond.
    const size_t n = strnlen(date, kDateTextLength);
    std::memcpy(out, date, n);
    std::memset(out + n, 0, kDateTextLength + 1 - n);
    return out;
}

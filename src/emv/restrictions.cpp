// Processing restrictions.
#include "emv/restrictions.h"

#include <cstring>

#include "util/convert.h"
#include "util/date.h"
#include "config/trace.h"
#include "emv/store.h"
#include "emv/terminal_data.h"
#include "tornikel.h"

namespace {

enum : int16_t {
    kDateSize = 3,  // YYMMDD in BCD
    kDateDigits = 6,
};

// Application Usage Control byte 1 (EMV 4.4 Book 3, Annex C2).
enum : uint8_t {
    kAucOtherThanAtm = 0x01,
    kAucDomestic = 0x28,       // domestic goods, domestic services
    kAucInternational = 0x14,  // international goods, international services
};

// A card date (5F24, 5F25) as its "YYMMDD" text. Returns 0, -48 when the object is not 3 bytes
// of BCD digits forming a valid date, or 1 when the object is absent.
int16_t CardDate(uint16_t tag, char* text) {
    int16_t length = 0;
    uint8_t* value = nullptr;
    if (!StoreFind(tag, &length, &value)) return 1;
    if (length != kDateSize) return PP_ERR_CARD_DATA;
    // Nibbles above 9 become characters above '9', which the date reading refuses.
    NibblesToText(text, value, kDateDigits, 0);
    // A year outside the two-digit window (50 to 69) is a valid form: it reads as the earliest
    // moment, as every date comparison here treats it.
    if (DateToSeconds(text, "YYMMDD", false) == 0xFFFFFFFFu) return PP_ERR_CARD_DATA;
    return PP_OK;
}

int16_t CheckVersion() {
    int16_t length = 0;
    uint8_t* value = nullptr;
    if (!StoreFind(0x9F08, &length, &value)) return PP_OK;
    if (length != 2) return PP_ERR_CARD_DATA;
    if (std::memcmp(value, EmvTerminalAppVersion(), 2) != 0) {
        EmvTvr()[1] |= TVR2_VERSIONS_DIFFER;
        TraceLine("*** ICC and terminal have different application versions");
    }
    return PP_OK;
}

// A card date against the transaction date: with `expiry`, the card date (5F24) must not lie
// before the transaction day; otherwise the transaction day must not lie before it (5F25).
int16_t CheckDate(uint16_t tag, const char* date, bool expiry, uint8_t tvrBit,
                  const char* finding) {
    char card[kDateDigits + 1];
    const int16_t r = CardDate(tag, card);
    if (r != PP_OK) return r > 0 ? PP_OK : r;
    if (date == nullptr) return PP_OK;
    const bool found = expiry ? DateIsBefore(date, "YYYYMMDD", card, "YYMMDD", 0)
                              : DateIsBefore(card, "YYMMDD", date, "YYYYMMDD", 0);
    if (found) {
        EmvTvr()[1] |= tvrBit;
        TraceLine(finding);
    }
    return PP_OK;
}

int16_t CheckUsageControl() {
    int16_t length = 0;
    uint8_t* value = nullptr;
    if (!StoreFind(0x9F07, &length, &value)) return PP_OK;
    if (length != 2) return PP_ERR_CARD_DATA;
    const uint8_t b = value[0];
    bool allowed = (b & kAucOtherThanAtm) != 0;
    if (EmvCountryRelation() == EMV_COUNTRY_DOMESTIC && (b & kAucDomestic) == 0) allowed = false;
    if (EmvCountryRelation() == EMV_COUNTRY_INTERNATIONAL && (b & kAucInternational) == 0) {
        allowed = false;
    }
    if (!allowed) {
        EmvTvr()[1] |= TVR2_SERVICE_NOT_ALLOWED;
        TraceLine("*** Requested service not allowed for card product");
    }
    return PP_OK;
}

}  // namespace

int16_t EmvProcessingRestrictions(const char* date) {
    char text[9];
    const char* day = EmvDateText(date, text);
    int16_t r = CheckVersion();
    if (r == PP_OK) r = CheckDate(0x5F24, day, true, TVR2_EXPIRED, "*** Expired application");
    if (r == PP_OK) {
        r = CheckDate(0x5F25, day, false, TVR2_NOT_EFFECTIVE, "*** Application not effective");
    }
    if (r == PP_OK) r = CheckUsageControl();
    return r;
}

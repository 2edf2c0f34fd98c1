// The card-data output step.
#include "emv/card_data_output.h"

#include <cstring>

#include "util/convert.h"
#include "util/date.h"
#include "config/config.h"
#include "emv/store.h"

namespace {

enum : int16_t {
    kExpiryDigits = 4,  // YYMM after the separator
    kTextSize = 2 * CARD_PAN_BYTES_MAX > CARD_TRACK2_NIBBLES_MAX ? 2 * CARD_PAN_BYTES_MAX + 1
                                                                 : CARD_TRACK2_NIBBLES_MAX + 1,
};

char g_szHolderName[CARD_HOLDER_NAME_MAX + 1];

// Copies at most `maximum` bytes of a stored object as a text into out (maximum + 1 bytes);
// an absent object gives the empty text.
void ObjectText(uint16_t tag, int16_t maximum, char* out) {
    int16_t length = 0;
    uint8_t* value = nullptr;
    out[0] = '\0';
    if (!StoreFind(tag, &length, &value)) return;
    const size_t n = static_cast<size_t>(length < maximum ? length : maximum);
    std::memcpy(out, value, n);
    out[n] = '\0';
}

void CopyOut(char* destination, const char* text) {
    if (destination != nullptr) std::strcpy(destination, text);
}

}  // namespace

int16_t CardDataOutput(CardRequest* request, bool panWanted, bool expiryCheck) {
    // Step 1: the track 2 equivalent data as text, ended at the first padding F ('?').
    char text[kTextSize] = {};
    char expiry[kExpiryDigits + 1] = {};
    int16_t length = 0;
    uint8_t* value = nullptr;
    if (StoreFind(0x57, &length, &value)) {
        const int16_t nibbles = static_cast<int16_t>(
            2 * length < CARD_TRACK2_NIBBLES_MAX ? 2 * length : CARD_TRACK2_NIBBLES_MAX);
        NibblesToText(text, value, nibbles, 0);
        char* pad = std::strchr(text, '?');
        if (pad != nullptr) *pad = '\0';
        const char* separator = std::strchr(text, '=');
        if (separator != nullptr && std::strlen(separator + 1) >= kExpiryDigits) {
            std::memcpy(expiry, separator + 1, kExpiryDigits);
        }
    }
    CopyOut(request->pszTrack2, text);

    // Steps 2 and 3: the cardholder name (kept) and the track 1 discretionary data.
    ObjectText(0x5F20, CARD_HOLDER_NAME_MAX, g_szHolderName);
    CopyOut(request->pszName, g_szHolderName);
    if (request->pszTrack1Data != nullptr) {
        ObjectText(0x9F1F, CARD_TRACK1_DATA_MAX, request->pszTrack1Data);
    }

    // Step 4: the PAN, from 5A when the card has it, otherwise from the track 2 text.
    if (panWanted && request->pszPan != nullptr) {
        if (StoreFind(0x5A, &length, &value)) {
            if (length > CARD_PAN_BYTES_MAX) return PP_ERR_CARD_DATA;
            NibblesToText(text, value, static_cast<int16_t>(2 * length), 0);
        }
        size_t digits = 0;
        while (digits < CARD_PAN_DIGITS_MAX && text[digits] >= '0' && text[digits] <= '9') {
            ++digits;
        }
        std::memcpy(request->pszPan, text, digits);
        request->pszPan[digits] = '\0';
    }

    // Step 5: the expiry month against the transaction month.
    if (expiryCheck && g_terminalSettings.bVerifyExp != 0 && expiry[0] != '\0' &&
        request->pszDate != nullptr &&
        DateIsBefore(request->pszDate, "YYYYMM", expiry, "YYMM", 0)) {
        return PP_ERR_CARD_EXPIRED;
    }
    return PP_OK;
}

const char* CardHolderName() {
    return g_szHolderName;
}

/*
 * Takes a chip purse application from its SELECT to an open purse session. PurseChipApplication
 * clears the data store, settles the operator record, selects the application, and passes the
 * answer through Fci and PurseTemplate before HolderRecord reads the card again. The steps share
 * the data store and g_purseSession: AuthenticateCard runs last because AppendListed collects from
 * the store what the earlier steps put there. The card number and purse kind are set after the
 * checks have passed, while product, balance and name are written on the way and stay there after
 * a later failure.
 */
#include "purse/chip_purse.h"

#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "config/purse_params.h"
#include "emv/card_commands.h"
#include "emv/store.h"
#include "purse/purse_card.h"
#include "purse/purse_keys.h"
#include "purse/purse_session.h"
#include "sam/class01.h"
#include "sam/interindustry.h"
#include "sam/sam_startup.h"
#include "util/convert.h"
#include "util/date.h"
#include "util/tlv.h"

namespace {

// One-byte tags such as 6F and two-byte tags such as BF0C share one 16-bit type, the form TlvFind
// and StoreFind work with. kTagCounter is not looked up in an answer; it is sent as P1 P2 of GET
// DATA.
enum : uint16_t {
    kTagFci = 0x6F,
    kTagDfName = 0x84,
    kTagProprietary = 0xA5,
    kTagDiscretionary = 0xBF0C,
    kTagCardNumber = 0xDF5D,
    kTagPurse = 0xE6,
    kTagExpiryTemplate = 0xE5,
    kTagCurrency = 0x9F42,
    kTagExponent = 0x9F44,
    kTagBalance = 0xC3,
    kTagSequence = 0x5F32,
    kTagAuthList = 0xDF09,
    kTagExpiry = 0x5F24,
    kTagEffective = 0x5F25,
    kTagName = 0x5F20,
    kTagCounter = 0x00CF,
};

constexpr int16_t kAnswerMax = 255;
constexpr int16_t kCardNumberSize = 10;
constexpr int16_t kDateSize = 3;
constexpr uint8_t kHolderSfi = 4;
// Tested against the first byte of the DF09 value, its flags byte.
constexpr uint8_t kAuthRequired = 0x80;
constexpr int16_t kCounterSize = 3;
constexpr int16_t kCurrencyAt = 3;  // operator record: currency code (3) and exponent (1)
constexpr uint8_t kClass01KeyNumber = 8;
constexpr uint8_t kIsoKeyBase = 0x40;
constexpr uint8_t kAuthP2 = 0x90;
constexpr int16_t kChallengeSize = PURSE_CHALLENGE_SIZE;
constexpr int16_t kAuthDataMax = 128;
// The challenge of a class-01 card authentication without a transaction date.
constexpr char kDefaultChallenge[] = "00000000";

// This setting governs more than the expiry date: the currency and exponent comparison, the
// currency code given to the product check and the effective date depend on it too.
bool VerifyExp() {
    return g_terminalSettings.bVerifyExp != 0;
}

// Finds `tag` in data[0..n) (first occurrence, templates not entered).
bool Find(uint16_t tag, int16_t n, const uint8_t* data, int16_t* length, const uint8_t** value) {
    return TlvFind(tag, 0, n, data, length, value);
}

// Finds `tag` in the template value and adds it to the store when its length is within
// [minimum, maximum]. Returns 0, -48, or the store's code.
int16_t AddFrom(uint16_t tag, int16_t n, const uint8_t* data, int16_t minimum, int16_t maximum,
                const uint8_t** value, int16_t* length) {
    int16_t l = 0;
    const uint8_t* v = nullptr;
    if (!Find(tag, n, data, &l, &v) || l < minimum || l > maximum) return PP_ERR_CARD_DATA;
    const int16_t rc = StoreAdd(tag, l, v, nullptr);
    if (rc != PP_OK) return rc;
    // The pointer leads into the caller's data, not into the store, so it is good only as long as
    // that answer buffer is.
    if (value != nullptr) *value = v;
    if (length != nullptr) *length = l;
    return PP_OK;
}

bool Decimal(uint8_t nibble) {
    return nibble <= 9;
}

// A date of 3 BCD bytes as "YYMMDD"; false when a nibble is not a decimal digit.
bool DateText(const uint8_t* v, char* text) {
    for (int16_t i = 0; i < kDateSize; ++i) {
        if (!Decimal(v[i] >> 4) || !Decimal(v[i] & 0x0F)) return false;
    }
    // The text is written after all six digits have passed, so a refused date leaves the buffer
    // untouched.
    NibblesToText(text, v, 2 * kDateSize, 0);
    return true;
}

// The card number text: the 20 nibbles of DF5D without its F nibbles.
void CardNumberText(const uint8_t* number, char* text) {
    // F nibbles are dropped wherever they stand, not just at the end. With no F the text has 20
    // digits, so the buffer must hold 21 characters.
    int16_t n = 0;
    for (int16_t i = 0; i < 2 * kCardNumberSize; ++i) {
        const uint8_t nibble = (i % 2 == 0) ? number[i / 2] >> 4 : number[i / 2] & 0x0F;
        if (nibble != 0x0F) text[n++] = static_cast<char>('0' + nibble);
    }
    text[n] = '\0';
}

// Step 3: the FCI, the DF name and the card number.
int16_t Fci(const uint8_t* answer, int16_t n, const uint8_t* aid, int16_t aidLength, char* number) {
    int16_t l = 0;
    const uint8_t* fci = nullptr;
    if (!Find(kTagFci, n, answer, &l, &fci)) return PP_ERR_CARD_DATA;
    // The later searches reuse l, and both 84 and A5 are looked up in the whole 6F value, so its
    // length is kept apart.
    const int16_t fciLength = l;
    const uint8_t* name = nullptr;
    // Length and bytes must both match: a card that answers with a longer name beginning with the
    // requested AID is refused.
    if (!Find(kTagDfName, fciLength, fci, &l, &name) || l != aidLength ||
        std::memcmp(name, aid, static_cast<size_t>(aidLength)) != 0) {
        return PP_ERR_CARD_DATA;
    }
    int16_t rc = StoreAdd(kTagDfName, l, name, nullptr);
    if (rc != PP_OK) return rc;
    const uint8_t* a5 = nullptr;
    // Find does not enter templates, so the way to the card number is walked level by level: 6F,
    // A5, BF0C, DF5D. A missing level ends the selection with -48.
    if (!Find(kTagProprietary, fciLength, fci, &l, &a5)) return PP_ERR_CARD_DATA;
    const uint8_t* bf0c = nullptr;
    if (!Find(kTagDiscretionary, l, a5, &l, &bf0c)) return PP_ERR_CARD_DATA;
    const uint8_t* df5d = nullptr;
    rc = AddFrom(kTagCardNumber, l, bf0c, kCardNumberSize, kCardNumberSize, &df5d, nullptr);
    if (rc != PP_OK) return rc;
    CardNumberText(df5d, number);
    return PP_OK;
}

// Step 4: the purse data of template E6.
int16_t PurseTemplate(const CardRequest* request, const uint8_t* answer, int16_t n,
                      const char* number) {
    int16_t l = 0;
    const uint8_t* e6 = nullptr;
    // E6 is searched at the top level of the answer, beside 6F and not inside it.
    if (!Find(kTagPurse, n, answer, &l, &e6)) return PP_ERR_CARD_DATA;
    const int16_t e6Length = l;

    const uint8_t* currency = nullptr;
    int16_t rc = AddFrom(kTagCurrency, e6Length, e6, 2, 2, &currency, nullptr);
    if (rc != PP_OK) return rc;
    // The high nibble of the first byte is left out because it is not part of the three-digit
    // code: 09 78 is checked as 9, 7, 8.
    if (!Decimal(currency[0] & 0x0F) || !Decimal(currency[1] >> 4) ||
        !Decimal(currency[1] & 0x0F)) {
        return PP_ERR_CARD_DATA;
    }
    PurseSession& s = g_purseSession;
    // Without VerifyExp the product check gets code 0 in place of the card's currency.
    const uint16_t code = VerifyExp() ? static_cast<uint16_t>(BcdToNum(currency, 2)) : 0;
    if (!PurseProductAccepted(number, nullptr, code, &s.bProductRecord, &s.wProductCode)) {
        return PP_ERR_NOT_ACCEPTED;
    }

    const uint8_t* exponent = nullptr;
    rc = AddFrom(kTagExponent, e6Length, e6, 1, 1, &exponent, nullptr);
    if (rc != PP_OK) return rc;
    if (!Decimal(exponent[0] & 0x0F)) return PP_ERR_CARD_DATA;
    // Three currency digits and the exponent digit form one four-character text: 09 78 with
    // exponent 02 gives "9782", compared with the operator record from position 3. The text has no
    // terminator, hence memcmp over exactly 4 characters.
    if (VerifyExp()) {
        char text[5];
        NibblesToText(text, currency, 3, NIB_START_LOW | NIB_NO_NUL);  // the last three nibbles
        text[3] = static_cast<char>('0' + (exponent[0] & 0x0F));
        if (std::memcmp(text, &s.szOperator[kCurrencyAt], 4) != 0) return PP_ERR_PURSE_CURRENCY;
    }

    const uint8_t* balance = nullptr;
    int16_t balanceLength = 0;
    rc = AddFrom(kTagBalance, e6Length, e6, 0, 4, &balance, &balanceLength);
    if (rc != PP_OK) return rc;
    // The value is read high byte first and may be empty, which leaves 0; 01 86 A0 gives 100000.
    // The limit of 4 bytes above keeps it within 32 bits.
    s.dwBalance = 0;
    for (int16_t i = 0; i < balanceLength; ++i) s.dwBalance = s.dwBalance << 8 | balance[i];
    rc = AddFrom(kTagSequence, e6Length, e6, 2, 2, nullptr, nullptr);
    if (rc != PP_OK) return rc;
    // At least one byte is required since the flags byte comes first; a list with flags alone
    // names no tags.
    rc = AddFrom(kTagAuthList, e6Length, e6, 1, kAnswerMax, nullptr, nullptr);
    if (rc != PP_OK) return rc;

    const uint8_t* e5 = nullptr;
    const uint8_t* expiryFrom = e6;
    int16_t expiryFromLength = e6Length;
    // When E5 is present the expiry date must be in it; a 5F24 standing directly in E6 is then not
    // tried.
    if (Find(kTagExpiryTemplate, e6Length, e6, &l, &e5)) {
        expiryFrom = e5;
        expiryFromLength = l;
    }
    const uint8_t* expiry = nullptr;
    rc = AddFrom(kTagExpiry, expiryFromLength, expiryFrom, kDateSize, kDateSize, &expiry, nullptr);
    if (rc != PP_OK) return rc;
    char text[2 * kDateSize + 1];
    if (!DateText(expiry, text)) return PP_ERR_CARD_DATA;
    // The request date is the first argument here but the second in the effective date check of
    // HolderRecord, so the two calls must not be brought into the same order. The grace days apply
    // to expiry alone.
    if (VerifyExp() && request->pszDate != nullptr &&
        DateIsBefore(request->pszDate, "YYYYMMDD", text, "YYMMDD", g_purseApp.wGraceDays)) {
        return PP_ERR_CARD_EXPIRED;
    }
    return PP_OK;
}

// Step 5: the cardholder record (record 1 of SFI 4).
int16_t HolderRecord(const CardRequest* request) {
    uint8_t record[kAnswerMax];
    int16_t n = 0;
    int16_t rc = CardReadRecord(kHolderSfi, 1, kAnswerMax, false, &n, record);
    // Card status failures lie at PP_ERR_CARD_STATUS and below, so this test separates a card that
    // has no such record from the other errors, which go back to the caller.
    if (rc <= PP_ERR_CARD_STATUS) return PP_OK;  // no record: no effective date, no name
    if (rc != PP_OK) return rc;
    const uint8_t* effective = nullptr;
    // Once the record exists, the effective date is mandatory; leaving it out is an error, unlike
    // a missing record.
    rc = AddFrom(kTagEffective, n, record, kDateSize, kDateSize, &effective, nullptr);
    if (rc != PP_OK) return rc;
    char text[2 * kDateSize + 1];
    if (!DateText(effective, text)) return PP_ERR_CARD_DATA;
    if (VerifyExp() && request->pszDate != nullptr &&
        DateIsBefore(text, "YYMMDD", request->pszDate, "YYYYMMDD", 0)) {
        return PP_ERR_CARD_NOT_EFFECTIVE;
    }
    const uint8_t* name = nullptr;
    int16_t nameLength = 0;
    // The name must be present but may be empty, as the minimum length is 0.
    rc = AddFrom(kTagName, n, record, 0, kAnswerMax, &name, &nameLength);
    if (rc != PP_OK) return rc;
    // Just the session copy is cut; the store has already taken the full name, and that is what
    // AppendListed would use.
    if (nameLength > PURSE_NAME_MAX) nameLength = PURSE_NAME_MAX;
    std::memcpy(g_purseSession.szName, name, static_cast<size_t>(nameLength));
    g_purseSession.szName[nameLength] = '\0';
    return PP_OK;
}

// Appends the values of the tags listed in DF09 after its flags byte. Returns 0, -48 for a
// two-byte tag cut short, -7 when the data outgrow the buffer.
int16_t AppendListed(uint8_t* data, int16_t* n) {
    int16_t listLength = 0;
    uint8_t* list = nullptr;
    if (!StoreFind(kTagAuthList, &listLength, &list)) return PP_ERR_CARD_DATA;
    // Starts at 1 because byte 0 holds the flags.
    for (int16_t i = 1; i < listLength; ++i) {
        uint16_t tag = list[i];
        // Five set low bits announce a second tag byte. A list 80 C3 5F 32 is read as the flags,
        // then C3, then 5F32.
        if ((list[i] & 0x1F) == 0x1F) {
            if (i + 1 >= listLength) return PP_ERR_CARD_DATA;
            tag = static_cast<uint16_t>(list[i] << 8 | list[i + 1]);
            ++i;
        }
        int16_t l = 0;
        uint8_t* v = nullptr;
        // A listed tag that is not in the store adds nothing and is no error, so the data depend
        // on what the earlier steps stored.
        if (!StoreFind(tag, &l, &v)) continue;
        // *n already counts the header, the counter and, for a class-01 module, the challenge, so
        // the limit holds for the whole data and not for the listed values alone.
        if (*n + l > kAuthDataMax) return PP_ERR_INTERNAL;
        std::memcpy(&data[*n], v, static_cast<size_t>(l));
        *n = static_cast<int16_t>(*n + l);
    }
    return PP_OK;
}

// The card authentication with the security module.
int16_t AuthenticateCard(const CardRequest* request) {
    int16_t rc = ChipPurseKeySetup(CHIP_PURSE_KEY_AUTH);
    if (rc != PP_OK) return rc;
    uint8_t counter[kAnswerMax];
    int16_t counterLength = 0;
    // Read before the card authenticates, because the data below are built with this value plus 1.
    rc = PurseGetData(kTagCounter, kAnswerMax, &counterLength, counter);
    if (rc <= PP_ERR_CARD_STATUS) return PP_ERR_CARD_CODING;
    if (rc != PP_OK) return rc;
    if (counterLength != kCounterSize) return PP_ERR_CARD_CODING;

    const bool iso = SamModuleKind() == SAM_KIND_INTERINDUSTRY;
    uint8_t key = kClass01KeyNumber;
    uint8_t challenge[kChallengeSize];
    if (iso) {
        // The second identification byte selects the key: 0x43 gives key 3 and so P2 93 below. A
        // class-01 module uses key 8, giving P2 98.
        key = static_cast<uint8_t>(SamIdentification()[1] - kIsoKeyBase);
        rc = IsoSamGetChallenge(challenge);
        if (rc != PP_OK) return rc;
    } else {
        // The host promises 8 date characters; a shorter text is read up to its end, never
        // beyond, and the rest of the challenge is 00.
        const char* text = request->pszDate != nullptr ? request->pszDate : kDefaultChallenge;
        std::memset(challenge, 0, kChallengeSize);
        std::memcpy(challenge, text, strnlen(text, kChallengeSize));
    }
    const uint8_t p2 = static_cast<uint8_t>(kAuthP2 | key);
    uint8_t cryptogram[PURSE_MAC_SIZE];
    rc = PurseInternalAuthenticate(p2, challenge, kChallengeSize, cryptogram);
    if (rc <= PP_ERR_CARD_STATUS) return PP_ERR_CARD_CODING;
    if (rc != PP_OK) return rc;

    // The first five bytes repeat the header that PurseInternalAuthenticate sends to the card (00
    // 88 00, P2, length). The two must stay alike, as the cryptogram is checked over these data.
    uint8_t data[kAuthDataMax + 8] = {0x00, 0x88, 0x00, p2, kChallengeSize};
    int16_t n = 5;
    // Counter 00 00 FF becomes 00 01 00. FF FF FF becomes 00 00 00, since only the low three bytes
    // are stored.
    const uint32_t next = (static_cast<uint32_t>(counter[0]) << 16 |
                           static_cast<uint32_t>(counter[1]) << 8 | counter[2]) +
                          1;
    data[n++] = static_cast<uint8_t>(next >> 16);
    data[n++] = static_cast<uint8_t>(next >> 8);
    data[n++] = static_cast<uint8_t>(next);
    // An interindustry module issued the challenge itself, so it is left out of the data; a
    // class-01 module has not seen the date text and needs it here.
    if (!iso) {
        std::memcpy(&data[n], challenge, kChallengeSize);
        n += kChallengeSize;
    }
    rc = AppendListed(data, &n);
    if (rc != PP_OK) return rc;
    if (iso) return IsoSamExternalAuthenticate(data, n, cryptogram);
    // The 80 byte is added even when n is already a multiple of 8: 16 bytes become 24. At the
    // limit of 128 the padding fills the 8 spare bytes of the buffer exactly.
    data[n++] = 0x80;
    while (n % 8 != 0) data[n++] = 0x00;
    return SamVerifyCryptogram(0x00, data, n, cryptogram);
}

}  // namespace

int16_t PurseChipApplication(CardRequest* request, const uint8_t* aid, int16_t aidLength,
                             const char* operatorRecord) {
    // Values of an earlier card must go first, or StoreFind could hand them out for tags this card
    // did not send.
    StoreClear();
    // HolderRecord succeeds without setting a name when the card has no such record, so the old
    // name is removed here.
    g_purseSession.szName[0] = '\0';
    // The operator record gives the currency text that the card is checked against and the
    // amount format of the balance display: the one selection read, not read twice.
    int16_t rc = PP_OK;
    if (operatorRecord != nullptr && operatorRecord[0] != '\0') {
        std::snprintf(g_purseSession.szOperator, sizeof g_purseSession.szOperator, "%s",
                      operatorRecord);
    } else {
        rc = PurseReadOperator(g_purseSession.szOperator);
        if (rc != PP_OK) return rc;
    }

    uint8_t answer[kAnswerMax];
    int16_t n = 0;
    rc = CardSelect(0x00, aid, aidLength, kAnswerMax, false, &n, answer);
    // Tested ahead of the range check so that a blocked application keeps its own result, -46.
    if (rc == PP_ERR_FILE_INVALIDATED) return PP_ERR_CARD_BLOCKED;
    if (rc <= PP_ERR_CARD_STATUS) return PP_ERR_CARD_CODING;
    if (rc != PP_OK) return rc;

    char number[PURSE_PAN_TEXT_SIZE];
    rc = Fci(answer, n, aid, aidLength, number);
    if (rc != PP_OK) return rc;
    rc = PurseTemplate(request, answer, n, number);
    if (rc != PP_OK) return rc;
    rc = HolderRecord(request);
    if (rc != PP_OK) return rc;

    int16_t listLength = 0;
    uint8_t* list = nullptr;
    if (!StoreFind(kTagAuthList, &listLength, &list) || listLength < 1) return PP_ERR_CARD_DATA;
    // With the flag clear the session opens without the security module being used at all.
    if ((list[0] & kAuthRequired) != 0) {
        rc = AuthenticateCard(request);
        if (rc != PP_OK) return rc;
    }

    PurseSessionSetPan(number);
    g_purseSession.wPurseKind = PURSE_KIND_CHIP;
    g_purseSession.iLogPos = PURSE_LOG_POS_UNKNOWN;
    // The track 2 text is the bare card number without a separator or further fields; the caller's
    // buffer must have room for it and its terminator.
    if (request->pszTrack2 != nullptr) std::strcpy(request->pszTrack2, number);
    PurseSessionCopyPan(request->pszPan);
    if (request->pszName != nullptr) std::strcpy(request->pszName, g_purseSession.szName);
    return PP_OK;
}

#include "slot/exchange_trace.h"

#include <cstring>

#include "config/trace.h"
#include "link/smart_card.h"
#include "util/tlv.h"
#include "util/wipe.h"

namespace {

enum {
    kDepthMax = 16,  // nesting of constructed objects that the walk enters
    kLcAt = 4,       // CLA INS P1 P2 Lc
};

// The cardholder data that the customer card's answers showed last, so that the same values are
// masked wherever they travel again: in commands to either slot (the card number that the ARQC
// check puts into the security module, a CDOL1 that asks for 5A or 57) and in the module's
// answers. A run of at least kRunMin bytes equal to a stretch of a remembered value is masked;
// shorter runs are too common in other data to tell.
enum : int16_t {
    kRunMin = 4,
    kNumberBytesMax = 10,   // 19 digits and a pad nibble
    kNumberDigitsMin = 11,  // shorter numbers hide no digit behind the first six and last four
    kTextBytesMax = 60,     // cardholder name (26 bytes in EMV), track 1 discretionary data
};

struct Remembered {
    uint8_t bytes[kTextBytesMax];
    int16_t length;
};

Remembered g_number;  // bytes of the card number (its leading digits, F-padded to a byte)
int16_t g_numberDigits = 0;
Remembered g_name;
Remembered g_track1Data;

enum MaskKind { kKeep, kPanDigits, kAll };

MaskKind MaskOf(uint32_t tag) {
    switch (tag) {
        case 0x5A:    // Application PAN
        case 0x57:    // Track 2 Equivalent Data
        case 0x9F6B:  // Track 2 Data
            return kPanDigits;
        case 0x56:    // Track 1 Data
        case 0x9F1F:  // Track 1 Discretionary Data
        case 0x5F20:  // Cardholder Name
        case 0xDF5D:
            return kAll;
        default:
            return kKeep;
    }
}

uint8_t Nibble(const uint8_t* v, int16_t i) {
    return (i % 2 == 0) ? static_cast<uint8_t>(v[i / 2] >> 4)
                        : static_cast<uint8_t>(v[i / 2] & 0x0F);
}

void SetNibbleF(uint8_t* v, int16_t i) {
    v[i / 2] |= (i % 2 == 0) ? 0xF0 : 0x0F;
}

int16_t LeadingDigits(const uint8_t* v, int16_t n) {
    const int16_t nibbles = static_cast<int16_t>(2 * n);
    int16_t digits = 0;
    while (digits < nibbles && Nibble(v, digits) <= 9) ++digits;
    return digits;
}

// Keeps the card number of a 5A or 57 value (before it is masked).
void RememberNumber(const uint8_t* v, int16_t n) {
    int16_t digits = LeadingDigits(v, n);
    if (digits > 2 * kNumberBytesMax) digits = 2 * kNumberBytesMax;
    if (digits < kNumberDigitsMin) return;
    g_numberDigits = digits;
    g_number.length = static_cast<int16_t>((digits + 1) / 2);
    std::memcpy(g_number.bytes, v, static_cast<size_t>(g_number.length));
    if (digits % 2 != 0) g_number.bytes[digits / 2] |= 0x0F;
}

void RememberText(Remembered* r, const uint8_t* v, int16_t n) {
    r->length = n < kTextBytesMax ? n : int16_t{kTextBytesMax};
    std::memcpy(r->bytes, v, static_cast<size_t>(r->length));
}

// True when number nibble i is one that the masking hides (not among the first six and the last
// four digits).
bool HiddenDigit(int16_t i) {
    return i >= 6 && i < g_numberDigits - 4;
}

bool HiddenByte(int16_t q) {
    return HiddenDigit(static_cast<int16_t>(2 * q)) || HiddenDigit(static_cast<int16_t>(2 * q + 1));
}

// True when a run of `run` bytes equal to value[q..q+run) is to be masked. A run of the card
// number must hold two bytes of its hidden digits (the one byte when it has no more) and two
// bytes of the visible digits beside them, so that zeros or other common bytes of the data are
// not taken for the middle of a number; a run of a text must not be one byte repeated (the
// spaces a name is padded with).
bool RunCounts(const Remembered& value, bool number, int16_t q, int16_t run) {
    if (run < kRunMin) return false;
    int16_t hidden = 0, visible = 0;
    bool varied = false;
    for (int16_t k = 0; k < run; ++k) {
        if (HiddenByte(static_cast<int16_t>(q + k))) {
            ++hidden;
        } else {
            ++visible;
        }
        if (value.bytes[q + k] != value.bytes[q]) varied = true;
    }
    int16_t hiddenInNumber = 0;
    for (int16_t k = 0; number && k < value.length; ++k) {
        if (HiddenByte(k)) ++hiddenInNumber;
    }
    const int16_t hiddenWanted = hiddenInNumber < 2 ? hiddenInNumber : int16_t{2};
    return number ? hidden > 0 && hidden >= hiddenWanted && visible >= 2 : varied;
}

// Masks data[0..n) where it repeats a stretch of a remembered value: the hidden digits of the
// card number become F, a stretch of a text becomes FF bytes.
void MaskRemembered(uint8_t* data, int16_t n, const Remembered& value, bool number) {
    if (value.length < kRunMin) return;
    for (int16_t p = 0; p + kRunMin <= n; ++p) {
        for (int16_t q = 0; q + kRunMin <= value.length; ++q) {
            int16_t run = 0;
            while (p + run < n && q + run < value.length && data[p + run] == value.bytes[q + run]) {
                ++run;
            }
            if (!RunCounts(value, number, q, run)) continue;
            for (int16_t k = 0; k < run; ++k) {
                if (!number) {
                    data[p + k] = 0xFF;
                    continue;
                }
                const int16_t nibble = static_cast<int16_t>(2 * (q + k));
                if (HiddenDigit(nibble)) data[p + k] |= 0xF0;
                if (HiddenDigit(static_cast<int16_t>(nibble + 1))) data[p + k] |= 0x0F;
            }
        }
    }
}

// Masks every remembered value in data[0..n) (a command, or the data of an answer).
void MaskAllRemembered(uint8_t* data, int16_t n) {
    MaskRemembered(data, n, g_number, true);
    MaskRemembered(data, n, g_name, false);
    MaskRemembered(data, n, g_track1Data, false);
}

// The leading decimal nibbles are the card number: its first six and last four digits stay,
// every other nibble (the separator and what follows it included) becomes F.
void MaskPan(uint8_t* v, int16_t n) {
    const int16_t nibbles = static_cast<int16_t>(2 * n);
    const int16_t digits = LeadingDigits(v, n);
    for (int16_t i = 0; i < nibbles; ++i) {
        const bool keep = i < digits && (i < 6 || i >= digits - 4);
        if (!keep) SetNibbleF(v, i);
    }
}

// Walks data[0..n) as BER-TLV objects (strict form of util/tlv.h), masking the values of the
// tags above. Returns true when the objects cover the data exactly, at every level.
bool Walk(uint8_t* data, int16_t n, int depth) {
    if (depth > kDepthMax) return false;
    int32_t at = 0;
    while (at < n) {
        // 00 and FF may pad before, between and after objects (EMV 4.4 Book 3, Annex B).
        if (data[at] == 0x00 || data[at] == 0xFF) {
            ++at;
            continue;
        }
        TlvObject object;
        if (!TlvNext(data, n, &at, TLV_FORM_STRICT, &object)) return false;
        uint8_t* value = &data[object.lValueAt];
        const int16_t valueLength = static_cast<int16_t>(object.lLength);
        if ((object.bFirst & 0x20) != 0) {
            if (!Walk(value, valueLength, depth + 1)) return false;
        } else if (MaskOf(object.dwTag) == kPanDigits) {
            if (object.dwTag != 0x9F6B) RememberNumber(value, valueLength);
            MaskPan(value, valueLength);
        } else if (MaskOf(object.dwTag) == kAll) {
            if (object.dwTag == 0x5F20) RememberText(&g_name, value, valueLength);
            if (object.dwTag == 0x9F1F) RememberText(&g_track1Data, value, valueLength);
            std::memset(value, 0xFF, static_cast<size_t>(valueLength));
        }
        at += object.lLength;
    }
    return true;
}

}  // namespace

void ExchangeMaskAnswer(uint8_t* answer, int16_t length) {
    if (length > EXCHANGE_ANSWER_MAX) length = EXCHANGE_ANSWER_MAX;
    if (length <= 2) return;  // a status word alone
    const int16_t dataLength = static_cast<int16_t>(length - 2);
    if (!Walk(answer, dataLength, 0)) std::memset(answer, 0xFF, static_cast<size_t>(dataLength));
}

void ExchangeForgetCardholderData() {
    WipeSecret(&g_number, sizeof g_number);
    WipeSecret(&g_name, sizeof g_name);
    WipeSecret(&g_track1Data, sizeof g_track1Data);
    g_numberDigits = 0;
}

bool ExchangeRememberedIsClearForTests() {
    const Remembered* values[] = {&g_number, &g_name, &g_track1Data};
    for (const Remembered* r : values) {
        if (r->length != 0) return false;
        for (uint8_t b : r->bytes) {
            if (b != 0) return false;
        }
    }
    return g_numberDigits == 0;
}

void ExchangeMaskCardholderData(uint8_t* data, int16_t length) {
    if (length > EXCHANGE_ANSWER_MAX) length = EXCHANGE_ANSWER_MAX;
    if (length > 0) MaskAllRemembered(data, length);
}

void ExchangeMaskCommand(uint8_t slot, uint8_t* command, int16_t length) {
    if (length <= kLcAt + 1) return;  // no data field
    const uint8_t cla = command[0], ins = command[1];
    const bool secret = ins == 0x20 || ins == 0x24 || ins == 0x2C;
    const bool cardNumber =
        slot == SC_SLOT_SAM && ((cla == 0x01 && ins == 0x86) || (cla == 0x00 && ins == 0x22));
    if (!secret && !cardNumber) return;
    int32_t end = kLcAt + 1 + command[kLcAt];
    if (end > length) end = length;
    std::memset(&command[kLcAt + 1], 0xFF, static_cast<size_t>(end - (kLcAt + 1)));
}

void ExchangeTrace(int16_t hostSlot, uint8_t slot, const uint8_t* command, int16_t commandLength,
                   const uint8_t* answer, int16_t answerLength) {
    if (TraceFileName()[0] == '\0') return;  // tracing off: no masking work either
    TraceLine("EXCHANGE");
    TraceNumber(hostSlot);
    uint8_t maskedCommand[EXCHANGE_COMMAND_MAX];
    int16_t m = commandLength < 0 ? 0 : commandLength;
    if (m > EXCHANGE_COMMAND_MAX) m = EXCHANGE_COMMAND_MAX;
    if (m > 0) std::memcpy(maskedCommand, command, static_cast<size_t>(m));
    ExchangeMaskCommand(slot, maskedCommand, m);
    ExchangeMaskCardholderData(maskedCommand, m);
    TraceHex("Cmd", maskedCommand, m);
    WipeSecret(maskedCommand, sizeof maskedCommand);

    uint8_t masked[EXCHANGE_ANSWER_MAX];
    int16_t n = answerLength < 0 ? 0 : answerLength;
    if (n > EXCHANGE_ANSWER_MAX) n = EXCHANGE_ANSWER_MAX;
    if (n > 0) std::memcpy(masked, answer, static_cast<size_t>(n));
    if (slot != SC_SLOT_CARD) {
        // The module's answers as they are, but for cardholder data the card showed.
    } else if (commandLength >= 2 && command[0] == 0xA0 && command[1] == 0xB0) {
        // A purse card's READ BINARY: its identification file holds the track 1 image.
        if (n > 2) std::memset(masked, 0xFF, static_cast<size_t>(n - 2));
    } else {
        ExchangeMaskAnswer(masked, n);
    }
    // The status word is never masked.
    if (n > 2) ExchangeMaskCardholderData(masked, static_cast<int16_t>(n - 2));
    TraceHex("Rsp", masked, n);
}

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

// The leading decimal nibbles are the card number: its first six and last four digits stay,
// every other nibble (the separator and what follows it included) becomes F.
void MaskPan(uint8_t* v, int16_t n) {
    const int16_t nibbles = static_cast<int16_t>(2 * n);
    int16_t digits = 0;
    while (digits < nibbles && Nibble(v, digits) <= 9) ++digits;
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
            MaskPan(value, valueLength);
        } else if (MaskOf(object.dwTag) == kAll) {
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
    TraceHex("Cmd", maskedCommand, m);
    WipeSecret(maskedCommand, sizeof maskedCommand);
    if (slot != SC_SLOT_CARD) {
        TraceHex("Rsp", answer, answerLength);
        return;
    }
    uint8_t masked[EXCHANGE_ANSWER_MAX];
    int16_t n = answerLength < 0 ? 0 : answerLength;
    if (n > EXCHANGE_ANSWER_MAX) n = EXCHANGE_ANSWER_MAX;
    std::memcpy(masked, answer, static_cast<size_t>(n));
    if (commandLength >= 2 && command[0] == 0xA0 && command[1] == 0xB0) {
        // A purse card's READ BINARY: its identification file holds the track 1 image.
        if (n > 2) std::memset(masked, 0xFF, static_cast<size_t>(n - 2));
    } else {
        ExchangeMaskAnswer(masked, n);
    }
    TraceHex("Rsp", masked, n);
}

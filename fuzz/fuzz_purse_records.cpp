// The purse parameter parsers and the product acceptance check over records from the input,
// served by a fake record source (no library needed). Input:
//   flags (1 byte): bit 0 the library's mode (0 older layouts, 1 newer), bit 1 a service code
//     is given;
//   a record for the two parsers: length byte, bytes (handed over in a buffer of exactly that
//     size, without a terminator);
//   the card number: length byte, bytes; the service code (3 bytes, when given); the currency
//     (2 bytes, big-endian);
//   then records for the source, each: type byte, number byte, length byte, bytes. A record at
//     least as long as the maximum length fills the library's buffer without a terminator.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config/purse_params.h"

namespace {

struct Served {
    char type;
    uint8_t number;
    const uint8_t* data;
    size_t size;
};

std::vector<Served> g_served;
int16_t g_mode = 0;

int16_t FakeRead(char type, int16_t number, int16_t maxLength, char* buffer) {
    // The check asks for nothing but the product list and product records, at their sizes.
    if (type == 'X' && (number != 0 || maxLength != PURSE_PRODUCT_LIST_MAX)) __builtin_trap();
    if (type == 'W' && (number < 0 || number > 255 || maxLength != PURSE_PRODUCT_MAX)) {
        __builtin_trap();
    }
    if (type != 'X' && type != 'W') __builtin_trap();
    for (const Served& s : g_served) {
        if (s.type != type || s.number != number) continue;
        const size_t max = static_cast<size_t>(maxLength);
        if (s.size >= max) {
            std::memcpy(buffer, s.data, max);
        } else {
            if (s.size > 0) std::memcpy(buffer, s.data, s.size);
            buffer[s.size] = '\0';
        }
        return 0;
    }
    return -220;
}

int16_t FakeMode() {
    return g_mode;
}

const PurseRecordSource kFake = {FakeRead, FakeMode};

// Takes n bytes (or what is left) from the input.
const uint8_t* Take(const uint8_t*& p, size_t& left, size_t n, size_t* got) {
    *got = n < left ? n : left;
    const uint8_t* from = p;
    p += *got;
    left -= *got;
    return from;
}

bool Terminated(const char* text, size_t size) {
    return std::memchr(text, '\0', size) != nullptr;
}

void ParseDirect(const uint8_t* data, size_t size) {
    // A heap copy of exactly the record's size: a read one byte beyond is caught.
    char* exact = new char[size > 0 ? size : 1];
    if (size > 0) std::memcpy(exact, data, size);
    const int16_t length = static_cast<int16_t>(size);

    PurseAppRecord app;
    std::memset(&app, 0x5A, sizeof app);
    const PurseAppRecord before = app;
    const int16_t r = PurseAppRecordParse(exact, length, &app);
    if (r != 0 && r != -202 && r != -203) __builtin_trap();
    if (r != 0 && std::memcmp(&app, &before, sizeof app) != 0) __builtin_trap();
    if (r == 0 && (!Terminated(app.szLabel, sizeof app.szLabel) || app.bForm > 1)) {
        __builtin_trap();
    }
    if (PurseAppRecordParse(exact, length, nullptr) != r) __builtin_trap();

    PurseProductRecord product;
    const int16_t p = PurseProductParse(exact, length, &product);
    if (p != 0 && p != -202 && p != -203) __builtin_trap();
    if (p == 0) {
        if (product.bServiceCount > PURSE_SERVICE_PATTERNS_MAX ||
            product.bCardPatternCount > PURSE_CARD_PATTERNS_MAX) {
            __builtin_trap();
        }
        for (const auto& s : product.aszServiceCodes) {
            if (!Terminated(s, sizeof s)) __builtin_trap();
        }
        for (const auto& c : product.aszCardPatterns) {
            if (!Terminated(c, sizeof c)) __builtin_trap();
        }
    }
    delete[] exact;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 2) return 0;
    const uint8_t flags = input[0];
    const uint8_t* p = input + 1;
    size_t left = size - 1;
    size_t got = 0;
    g_mode = static_cast<int16_t>(flags & 1);
    PurseSetRecords(&kFake);

    size_t recordSize = *p++;
    --left;
    const uint8_t* record = Take(p, left, recordSize, &got);
    ParseDirect(record, got);

    if (left == 0) {
        PurseSetRecords(nullptr);
        return 0;
    }
    size_t cardSize = *p++;
    --left;
    const uint8_t* card = Take(p, left, cardSize, &got);
    const std::string cardNumber(reinterpret_cast<const char*>(card), got);
    std::string serviceCode;
    if ((flags & 2) != 0) {
        const uint8_t* service = Take(p, left, 3, &got);
        serviceCode.assign(reinterpret_cast<const char*>(service), got);
    }
    const uint8_t* currencyBytes = Take(p, left, 2, &got);
    const uint16_t currency =
        got == 2 ? static_cast<uint16_t>(currencyBytes[0] << 8 | currencyBytes[1]) : 0;

    g_served.clear();
    while (left >= 3 && g_served.size() < 64) {
        Served s;
        s.type = static_cast<char>(p[0]);
        s.number = p[1];
        const size_t length = p[2];
        p += 3;
        left -= 3;
        s.data = Take(p, left, length, &s.size);
        g_served.push_back(s);
    }

    uint8_t number = 0xEE;
    uint16_t code = 0xEEEE;
    const bool accepted =
        PurseProductAccepted(cardNumber.c_str(), (flags & 2) != 0 ? serviceCode.c_str() : nullptr,
                             currency, &number, &code);
    if (!accepted && (number != 0xEE || code != 0xEEEE)) __builtin_trap();
    if (accepted && code > 9999) __builtin_trap();

    g_served.clear();
    PurseSetRecords(nullptr);
    return 0;
}

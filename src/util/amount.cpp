// Amount formatting for the PIN-pad display, in the format of the operator record.
#include "util/amount.h"

#include "util/convert.h"

namespace {

// Operator record positions.
const int kDecimals = 6;
const int kDecimalSeparator = 7;
const int kSymbol = 8;  // 4 characters
const int kThousandsSeparator = 12;
const int kSymbolPosition = 13;

// Longest text: symbol and space (5), 10 digits, 3 thousands separators, a decimal separator
// and up to 9 decimal places that are digits of the same 10: 28 characters.
const int kTextMax = 40;

}  // namespace

void FormatAmount(const char* operatorRecord, bool symbol, uint32_t amount, int16_t size,
                  char* out) {
    if (out == nullptr || size <= 0) return;
    if (operatorRecord == nullptr) {
        out[0] = '\0';
        return;
    }
    // Built from right to left: text[start..kTextMax) is the result.
    char text[kTextMax];
    int start = kTextMax;
    const char position = operatorRecord[kSymbolPosition];

    if (symbol && position == '2') {
        for (int k = 3; k >= 0; --k) text[--start] = operatorRecord[kSymbol + k];
        text[--start] = ' ';
    }
    const uint32_t decimals = DecToNum(operatorRecord + kDecimals, 1);
    if (decimals > 0) {
        for (uint32_t k = 0; k < decimals; ++k) {
            text[--start] = static_cast<char>('0' + amount % 10u);
            amount /= 10u;
        }
        text[--start] = operatorRecord[kDecimalSeparator];
    }
    int integerDigits = 0;
    do {
        if (integerDigits > 0 && integerDigits % 3 == 0) {
            text[--start] = operatorRecord[kThousandsSeparator];
        }
        text[--start] = static_cast<char>('0' + amount % 10u);
        amount /= 10u;
        ++integerDigits;
    } while (amount != 0);
    if (symbol && position == '1') {
        text[--start] = ' ';
        for (int k = 3; k >= 0; --k) text[--start] = operatorRecord[kSymbol + k];
    }

    int n = 0;
    for (; n < size - 1 && start + n < kTextMax; ++n) out[n] = text[start + n];
    out[n] = '\0';
}

// Amount formatting for the PIN-pad display.
// A null pointer where data is expected makes an operation do nothing (and give 0 or false).
#pragma once

#include <cstdint>

// Formats an amount in smallest currency units with the format of the 15-character operator
// record ('O': decimals at 6, decimal separator at 7, symbol at 8-11, thousands separator at 12,
// symbol position at 13: '1' before, '2' after). The output receives the first size - 1
// characters and a terminating zero; size <= 0 writes nothing.
void FormatAmount(const char* operatorRecord, bool symbol, uint32_t amount, int16_t size,
                  char* out);

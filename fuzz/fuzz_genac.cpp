// GENERATE AC with the card's answers taken from the input. Input: flags (bit 0 T=1, bit 7 gives
// P1 80), maximum, data length (up to 127), the data, then the card's answers (fake_card.h).
#include <cstddef>
#include <cstdint>

#include "emv/card_commands.h"
#include "fake_card.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    fuzz::CommandInput in;
    if (!fuzz::FakeCardFromInput(input, size, 0x7F, &in)) return 0;
    const uint8_t p1 = in.flags & 0x80;
    uint8_t* output = new uint8_t[in.maximum > 0 ? in.maximum : 1];
    int16_t length = -1;
    int16_t r = CardGenerateAc(p1, in.dataLength, in.data, in.maximum, &length, output);
    fuzz::CheckDelivery(r, length, in.maximum);
    delete[] output;
    return 0;
}

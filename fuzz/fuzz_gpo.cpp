// GET PROCESSING OPTIONS with the card's answers taken from the input. Input: flags (bit 0 T=1),
// maximum, PDOL data length (up to 63), the PDOL data, then the card's answers (fake_card.h).
#include <cstddef>
#include <cstdint>

#include "emv/card_commands.h"
#include "fake_card.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    fuzz::CommandInput in;
    if (!fuzz::FakeCardFromInput(input, size, 0x3F, &in)) return 0;
    // Exactly `maximum` bytes, so that a write past the maximum is caught.
    uint8_t* output = new uint8_t[in.maximum > 0 ? in.maximum : 1];
    int16_t length = -1;
    int16_t r = CardGetProcessingOptions(in.dataLength, in.data, in.maximum, &length, output);
    fuzz::CheckDelivery(r, length, in.maximum);
    delete[] output;
    return 0;
}

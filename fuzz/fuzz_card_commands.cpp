// CardSelect, CardReadRecord and CardGetData on a customer card whose answers come from the
// input (fake_card.h): input[0] bit 0 T=1, bits 1-2 the command, input[1] the maximum,
// input[2] the name length (SELECT) or the record number / tag byte, then the answers.
#include <cstddef>
#include <cstdint>

#include "emv/card_commands.h"
#include "fake_card.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    fuzz::CommandInput in;
    if (!fuzz::FakeCardFromInput(input, size, 0x1F, &in)) return 0;
    uint8_t output[256];
    const int16_t maximum = static_cast<int16_t>(in.maximum);
    int16_t length = 0;
    int16_t code = 0;
    switch ((in.flags >> 1) & 3) {
        case 0:
            code = CardSelect((in.flags & 8) ? 0x02 : 0x00, in.data, in.dataLength, maximum,
                              (in.flags & 16) != 0, &length, output);
            break;
        case 1:
            code = CardReadRecord(static_cast<uint8_t>(in.dataLength), input[2], maximum,
                                  (in.flags & 16) != 0, &length, output);
            break;
        default:
            code = CardGetData(static_cast<uint16_t>(0x9F00 | input[2]), maximum, &length, output);
            break;
    }
    fuzz::CheckDelivery(code, length, maximum);
    SlotCardInstall(PP_SLOT_CARD, nullptr);
    return 0;
}

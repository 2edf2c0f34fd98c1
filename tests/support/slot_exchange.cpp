/*
 * Sends one card command through PP_iSCTransmit and renders the outcome as text; the hexadecimal
 * overload converts its argument and calls the byte one, and length is used only after PP_OK.
 */
#include "support/slot_exchange.h"

#include "tornikel.h"

namespace support {

std::string SlotTransmit(int16_t slot, const Bytes& command) {
    uint8_t answer[PP_SC_ANSWER_SIZE];
    int16_t length = -1;
    const int16_t r =
        PP_iSCTransmit(slot, static_cast<int16_t>(command.size()), command.data(), &length, answer);
    if (r != PP_OK) return "error " + std::to_string(r);
    return HexText(answer, static_cast<size_t>(length));
}

std::string SlotTransmit(int16_t slot, const std::string& commandHex) {
    return SlotTransmit(slot, Hex(commandHex));
}

}  // namespace support

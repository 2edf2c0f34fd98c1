#include "slot/exchange.h"

#include <cstring>

#include "slot/slot_card.h"
#include "tornikel.h"

namespace {

// True when the command's last byte is Le (ISO/IEC 7816-4, 5.1): a header and Le alone (5
// bytes), or a header, Lc, Lc data bytes and Le. A header alone and a header with Lc and data
// end otherwise.
bool EndsWithLe(int16_t commandLength, const uint8_t* command) {
    if (commandLength == 5) return true;
    return commandLength > 5 && commandLength == 6 + command[4];
}

}  // namespace

int16_t SlotExchange(int16_t channel, int16_t commandLength, const uint8_t* command,
                     int16_t answerSize, int16_t* dataLength, uint8_t* answer, uint16_t* sw) {
    *dataLength = 0;
    *sw = 0;
    if (command == nullptr || commandLength < 1 || commandLength > SLOT_COMMAND_SIZE) {
        return PP_ERR_INTERNAL;
    }
    if (answer == nullptr || answerSize < 2) return PP_ERR_INTERNAL;

    int16_t length = 0;
    int16_t r = SlotCardTransmit(channel, commandLength, command, answerSize, &length, answer);
    if (r != PP_OK) return r;

    // See ISO/IEC 7816-3, 10.3.3: 6C xx asks for the same command with Le = xx. Only a
    // command whose last byte is Le can be sent so; for one without Le (a T=0 SELECT, a
    // VERIFY) that byte is data, and 6C xx stays the card's status.
    if (length == 2 && answer[0] == 0x6C && EndsWithLe(commandLength, command)) {
        uint8_t again[SLOT_COMMAND_SIZE];
        std::memcpy(again, command, static_cast<size_t>(commandLength));
        again[commandLength - 1] = answer[1];
        r = SlotCardTransmit(channel, commandLength, again, answerSize, &length, answer);
        if (r != PP_OK) return r;
    }
    // 61 xx: xx bytes are waiting to be fetched with GET RESPONSE.
    if (length == 2 && answer[0] == 0x61) {
        const uint8_t getResponse[5] = {0x00, 0xC0, 0x00, 0x00, answer[1]};
        r = SlotCardTransmit(channel, sizeof getResponse, getResponse, answerSize, &length, answer);
        if (r != PP_OK) return r;
    }
    if (length < 2) return PP_ERR_READER_ANSWER;

    *dataLength = static_cast<int16_t>(length - 2);
    *sw = static_cast<uint16_t>(answer[length - 2] << 8 | answer[length - 1]);
    return PP_OK;
}

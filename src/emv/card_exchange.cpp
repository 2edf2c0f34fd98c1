// Command/answer exchange with the customer card.
#include "emv/card_exchange.h"

#include <cstring>

#include "emv/card_io.h"

int16_t CardStatusCode(uint8_t sw1, uint8_t sw2) {
    switch (sw1) {
        case 0x90:
            return 0;
        case 0x62:
            return sw2 == 0x83 ? PP_ERR_FILE_INVALIDATED : PP_ERR_CARD_STATUS;
        case 0x63:
            return PP_ERR_VERIFY_FAILED;
        case 0x69:
            switch (sw2) {
                case 0x83:
                    return PP_ERR_AUTH_BLOCKED;
                case 0x84:
                    return PP_ERR_DATA_INVALIDATED;
                case 0x85:
                    return PP_ERR_CONDITIONS_NOT_SATISFIED;
                default:
                    return PP_ERR_CARD_STATUS;
            }
        case 0x6A:
            switch (sw2) {
                case 0x81:
                    return PP_ERR_FUNC_NOT_SUPPORTED;
                case 0x83:
                    return PP_ERR_RECORD_NOT_FOUND;
                default:
                    return PP_ERR_WRONG_PARAMS;
            }
        default:
            return PP_ERR_CARD_STATUS;
    }
}

int16_t CardExchange(int16_t commandLength, const uint8_t* command, int16_t answerSize,
                     int16_t* answerLength, uint8_t* answer) {
    *answerLength = 0;
    if (command == nullptr || commandLength < 1 || commandLength > CARD_COMMAND_SIZE) return -7;
    if (answer == nullptr || answerSize < 2) return -7;

    int16_t length = 0;
    int16_t r = CardIoTransmit(commandLength, command, answerSize, &length, answer);
    if (r != 0) return r;

    // See ISO/IEC 7816-3, 10.3.3: 6C xx asks for the same command with Le = xx.
    if (length == 2 && answer[0] == 0x6C) {
        uint8_t again[CARD_COMMAND_SIZE];
        std::memcpy(again, command, static_cast<size_t>(commandLength));
        again[commandLength - 1] = answer[1];
        r = CardIoTransmit(commandLength, again, answerSize, &length, answer);
        if (r != 0) return r;
    }
    // 61 xx: xx bytes are waiting to be fetched with GET RESPONSE.
    if (length == 2 && answer[0] == 0x61) {
        const uint8_t getResponse[5] = {0x00, 0xC0, 0x00, 0x00, answer[1]};
        r = CardIoTransmit(sizeof getResponse, getResponse, answerSize, &length, answer);
        if (r != 0) return r;
    }
    if (length < 2) return -34;

    *answerLength = static_cast<int16_t>(length - 2);
    return CardStatusCode(answer[length - 2], answer[length - 1]);
}

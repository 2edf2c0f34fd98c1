// Command/answer exchange with the customer card: the slot exchange and the EMV status map.
#include "emv/card_exchange.h"

#include "slot/exchange.h"

// Sends one command to the customer card through the slot and reduces the outcome to a single
// return code. A slot failure is returned before the status word is examined, so the card's
// verdict is mapped only after a completed exchange. The mapping keeps no state, and an SW1
// without a case of its own becomes the general card status error.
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
    uint16_t sw = 0;
    int16_t r =
        SlotExchange(PP_SLOT_CARD, commandLength, command, answerSize, answerLength, answer, &sw);
    // The slot's code has to win: an sw still at 0 would map to PP_ERR_CARD_STATUS and hide the
    // cause.
    if (r != PP_OK) return r;
    return CardStatusCode(static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw & 0xFF));
}

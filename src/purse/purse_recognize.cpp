#include "purse/purse_recognize.h"

#include "slot/internal_codes.h"

int16_t PurseRecognize(CardRequest* request) {
    (void)request;
    return CHIP_NOT_PURSE_CARD;
}

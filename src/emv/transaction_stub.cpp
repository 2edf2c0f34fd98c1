// Stand-in for the EMV transaction flow until it is built.
#include "emv/transaction.h"

int16_t EmvTransaction(CardRequest* request, const uint8_t* aid, int16_t aidLength) {
    (void)request;
    (void)aid;
    (void)aidLength;
    return PP_ERR_NOT_SUPPORTED;
}

/*
 * Answers each chip request with a fixed failure code, leaving the request untouched.
 */
#include "emv/emv_flow.h"

int16_t EmvProcessing(CardRequest* request) {
    (void)request;
    return PP_ERR_NOT_SUPPORTED;
}

// Stand-in bodies: no module command can be sent yet, so a check that needs one fails with -60
// (PP_ERR_SAM_FAILURE).
#include "emv/sam_pending.h"

#include "tornikel.h"

SamKind SamModuleKind() {
    return SAM_KIND_CLASS01;
}

int16_t SamSelect(uint8_t, uint16_t, uint8_t, uint8_t*) {
    return PP_ERR_SAM_FAILURE;
}

int16_t SamPutData(const uint8_t*) {
    return PP_ERR_SAM_FAILURE;
}

int16_t SamDeriveKey(uint8_t, uint8_t) {
    return PP_ERR_SAM_FAILURE;
}

int16_t SamVerifyCryptogram(uint8_t, const uint8_t*, int16_t, const uint8_t*) {
    return PP_ERR_SAM_FAILURE;
}

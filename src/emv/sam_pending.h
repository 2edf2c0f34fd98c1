// Stand-in declarations of the security module steps that the ARQC check uses until the
// module's command sets are built in (then sam/sam_startup.h and sam/class01.h declare them).
#pragma once

#include <cstdint>

enum SamKind : uint8_t {
    SAM_KIND_CLASS01 = 0,
    SAM_KIND_INTERINDUSTRY = 1,
};

SamKind SamModuleKind();
int16_t SamSelect(uint8_t p1, uint16_t fileId, uint8_t readLength, uint8_t* output);
int16_t SamPutData(const uint8_t* data8);
int16_t SamDeriveKey(uint8_t p1, uint8_t p2);
int16_t SamVerifyCryptogram(uint8_t p2, const uint8_t* data, int16_t n, const uint8_t* cryptogram);

// Stand-in for the application data step until it is built.
#include "emv/app_data.h"

#include "tornikel.h"

namespace {
uint8_t g_staticData[EMV_STATIC_DATA_SIZE];
int16_t g_staticLength = 0;
}  // namespace

int16_t EmvReadAppData(const uint8_t* aid, int16_t aidLength) {
    (void)aid;
    (void)aidLength;
    return PP_ERR_NOT_SUPPORTED;
}

uint8_t* EmvStaticData(int16_t* length) {
    if (length != nullptr) *length = g_staticLength;
    return g_staticData;
}

void EmvStaticDataSetLength(int16_t length) {
    if (length >= 0 && length <= EMV_STATIC_DATA_SIZE) g_staticLength = length;
}

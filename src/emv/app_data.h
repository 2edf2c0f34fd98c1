// Initiate application processing and read application data: the final SELECT of the chosen
// application, GET PROCESSING OPTIONS, the records named by the AFL into the EMV data store,
// and the static data to be authenticated for offline data authentication.
#pragma once

#include <cstdint>

enum : int16_t {
    EMV_STATIC_DATA_SIZE = 500,  // static data to be authenticated, record data and tag list values
};

// Runs the step for the application `aid` (aidLength bytes). The EMV data store already holds
// the terminal objects (TVR, TSI, AIP...). Returns 0 (the TVR may carry ICC data missing), the
// internal outcome of a card read through its fixed record without GET PROCESSING OPTIONS
// (CHIP_FIXED_RECORD, -9999, of slot/internal_codes.h), or a failure code.
int16_t EmvReadAppData(const uint8_t* aid, int16_t aidLength);

// The static data to be authenticated, as the record reading left it (and offline data
// authentication appends to it). *length receives its byte count.
uint8_t* EmvStaticData(int16_t* length);
// Sets the byte count of the static data (0 to EMV_STATIC_DATA_SIZE).
void EmvStaticDataSetLength(int16_t length);

// Output buffers of a card request (PP_iGetCard), filled with old contents that a call must
// clear or overwrite.
#pragma once

#include <cstdint>

#include "tornikel.h"

namespace support {

struct CardOutputs {
    char track1[PP_TRACK1_SIZE] = "old1";
    char track2[PP_TRACK2_SIZE] = "old2";
    char pan[PP_PAN_SIZE] = "oldpan";
    char name[PP_NAME_SIZE] = "oldname";
    char track1Data[PP_TRACK1_DATA_SIZE] = "olddata";

    // A natural-form request for these buffers, its result fields set to 7.
    CardRequest Request(int16_t timeout, uint16_t mode = PP_MODE_ANY);
};

}  // namespace support

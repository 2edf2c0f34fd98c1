// Output buffers of a card request.
#include "support/card_outputs.h"

namespace support {

// The request points into this object, which must outlive it. The sevens let a test see whether a
// call wrote the result fields.
CardRequest CardOutputs::Request(int16_t timeout, uint16_t mode) {
    CardRequest r{};
    r.wSize = PP_CARD_REQUEST_SIZE;
    r.iTimeout = timeout;
    r.wMode = mode;
    r.pszTrack1 = track1;
    r.pszTrack2 = track2;
    r.pszPan = pan;
    r.pszName = name;
    r.pszTrack1Data = track1Data;
    r.wCardType = 7;
    r.wCvmFlags = 7;
    r.wAppCode = 7;
    r.bAppByte = 7;
    return r;
}

}  // namespace support

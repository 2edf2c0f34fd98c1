// Access to the customer card through the slot exports, or through an installed replacement.
#include "emv/card_io.h"

#include <cstring>

#include "tornikel.h"

namespace {

// The export writes up to PP_SC_ANSWER_SIZE bytes whatever the caller's buffer holds, so a
// smaller buffer is served through a local one.
int16_t ExportTransmit(int16_t commandLength, const uint8_t* command, int16_t answerSize,
                       int16_t* answerLength, uint8_t* answer) {
    *answerLength = 0;
    if (answerSize >= PP_SC_ANSWER_SIZE) {
        return PP_iSCTransmit(PP_SLOT_CARD, commandLength, command, answerLength, answer);
    }
    uint8_t local[PP_SC_ANSWER_SIZE];
    int16_t length = 0;
    int16_t r = PP_iSCTransmit(PP_SLOT_CARD, commandLength, command, &length, local);
    if (r != 0) return r;
    if (length < 0 || length > answerSize) return -7;
    std::memcpy(answer, local, static_cast<size_t>(length));
    *answerLength = length;
    return 0;
}

int16_t ExportGetCapabilities(int16_t request, int16_t* length, uint8_t* data) {
    return PP_iSCGetCapabilities(PP_SLOT_CARD, request, length, data);
}

const CardIo kExports = {ExportTransmit, ExportGetCapabilities};
CardIo g_cardIo = kExports;

}  // namespace

void CardIoInstall(const CardIo* io) {
    g_cardIo = io != nullptr ? *io : kExports;
}

int16_t CardIoTransmit(int16_t commandLength, const uint8_t* command, int16_t answerSize,
                       int16_t* answerLength, uint8_t* answer) {
    *answerLength = 0;
    int16_t length = 0;
    int16_t r = g_cardIo.pfnTransmit(commandLength, command, answerSize, &length, answer);
    if (r != 0) return r;
    if (length < 0 || length > answerSize) return -7;
    *answerLength = length;
    return 0;
}

int16_t CardIoIsT1(bool* t1) {
    *t1 = false;
    uint8_t data[CARD_IO_CAPABILITY_SIZE] = {};
    int16_t length = 0;
    int16_t r = g_cardIo.pfnGetCapabilities(PP_CAP_PROTOCOL, &length, data);
    if (r != 0) return r;
    *t1 = length == 1 && data[0] == 1;
    return 0;
}

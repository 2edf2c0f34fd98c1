/* A serial driver library for the link tests: records every call, acknowledges every frame
 * it is given, answers one chosen message with a chosen frame, and hands out scripted read
 * results. Its state is reached by the tests through ScriptedDriverGetState. */
#include <stdint.h>
#include <string.h>

#include "scripted_driver.h"

static ScriptedDriverState s_state = {0};

SD_EXPORT ScriptedDriverState* ScriptedDriverGetState(void) { return &s_state; }

static void Queue(uint8_t b) {
    if (s_state.rxTail < sizeof s_state.rx) s_state.rx[s_state.rxTail++] = b;
}

SD_EXPORT int16_t SD_CALL iSerialOpen(uint32_t speed, uint32_t format) {
    s_state.opens++;
    s_state.openSpeed = speed;
    s_state.openFormat = format;
    return s_state.openResult;
}

SD_EXPORT int16_t SD_CALL iSerialClose(void) {
    s_state.closes++;
    return s_state.closeResult;
}

SD_EXPORT int16_t SD_CALL iSerialTxBlk(const uint8_t* bytes, uint32_t length) {
    uint32_t i;
    for (i = 0; i < length && s_state.txLength < sizeof s_state.tx; ++i) {
        s_state.tx[s_state.txLength++] = bytes[i];
    }
    if (length >= 3 && (bytes[0] == 0x02 || bytes[0] == 0x0F)) {
        uint32_t messageLength = length - 3;
        Queue(0x06);
        if (s_state.triggerLength == messageLength &&
            memcmp(s_state.trigger, bytes + 1, messageLength) == 0) {
            for (i = 0; i < s_state.replyLength; ++i) Queue(s_state.reply[i]);
        }
    }
    return s_state.txResult;
}

SD_EXPORT int16_t SD_CALL iSerialRxBlk(uint32_t timeoutMs, uint32_t count, uint8_t* buffer,
                                       uint32_t* scratch) {
    s_state.reads++;
    s_state.lastTimeout = timeoutMs;
    s_state.lastCount = count;
    *scratch = 0xA5A5A5A5u;
    if (s_state.codesHead < s_state.codesTail) {
        int16_t code = s_state.codes[s_state.codesHead++];
        if (code != 0) return code;
    }
    if (s_state.rxHead < s_state.rxTail) {
        *buffer = s_state.rx[s_state.rxHead++];
        return 0;
    }
    return -81;
}

SD_EXPORT int16_t SD_CALL iSerialClear(void) {
    s_state.clears++;
    return 0;
}

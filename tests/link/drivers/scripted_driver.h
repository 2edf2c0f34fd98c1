/* State of the scripted serial driver library (tests/link/drivers/scripted_driver.c). */
#ifndef TK_SCRIPTED_DRIVER_H
#define TK_SCRIPTED_DRIVER_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define SD_CALL __stdcall
#else
#define SD_CALL
#endif
#if defined(_WIN32)
#define SD_EXPORT __declspec(dllexport)
#else
#define SD_EXPORT __attribute__((visibility("default")))
#endif

typedef struct ScriptedDriverState {
    int opens, closes, clears, reads;
    uint32_t openSpeed, openFormat;
    int16_t openResult, closeResult, txResult;
    uint32_t lastTimeout, lastCount;
    uint8_t tx[4096];
    uint32_t txLength;
    uint8_t rx[4096];
    uint32_t rxHead, rxTail;
    /* Read results handed out first, one per read; 0 lets the read proceed. */
    int16_t codes[64];
    uint32_t codesHead, codesTail;
    /* When a frame carrying exactly this message is sent, `reply` is queued after the ACK. */
    uint8_t trigger[32];
    uint32_t triggerLength;
    uint8_t reply[256];
    uint32_t replyLength;
} ScriptedDriverState;

#ifdef __cplusplus
extern "C" {
#endif
SD_EXPORT ScriptedDriverState* ScriptedDriverGetState(void);
#ifdef __cplusplus
}
#endif

#endif

// A customer card for the fuzz targets: its answers come from the fuzz input. The input is a
// run of answers, each one a length byte followed by that many bytes (the last one takes what
// remains); the protocol request answers T=1 or T=0 as the harness chooses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "slot/slot_card.h"
#include "tornikel.h"

namespace fuzz {

struct FakeCardState {
    const uint8_t* data;
    size_t size;
    uint8_t protocol;
    int16_t exhausted;  // what a command gets once the answers have run out
};

inline FakeCardState g_fakeCard = {nullptr, 0, 0, -90};

// Answers to reset of a class-01 module (14 bytes) and of an interindustry one (15 bytes
// ending 83 9x 00), for the targets that play the module from the same input.
inline constexpr uint8_t kFakeClass01Atr[] = {0x3B, 0x6A, 0x00, 0x00, 0x09, 0x53, 0x41,
                                              0x4D, 0x2D, 0x43, 0x4C, 0x30, 0x31, 0x00};
inline constexpr uint8_t kFakeIsoAtr[] = {0x3B, 0x6B, 0x00, 0x00, 0x80, 0x65, 0xA2, 0x01,
                                          0x01, 0x01, 0x3D, 0x72, 0x83, 0x90, 0x00};

inline int16_t FakeTransmit(int16_t commandLength, const uint8_t* command, int16_t answerSize,
                            int16_t* answerLength, uint8_t* answer) {
    *answerLength = 0;
    if (commandLength < 4 || command == nullptr) __builtin_trap();
    if (g_fakeCard.size == 0) return g_fakeCard.exhausted;
    size_t length = g_fakeCard.data[0];
    const uint8_t* from = g_fakeCard.data + 1;
    size_t left = g_fakeCard.size - 1;
    if (length > left) length = left;
    g_fakeCard.data = from + length;
    g_fakeCard.size = left - length;
    if (length > static_cast<size_t>(answerSize)) length = static_cast<size_t>(answerSize);
    if (length > 0) std::memcpy(answer, from, length);
    *answerLength = static_cast<int16_t>(length);
    return 0;
}

inline int16_t FakeGetCapabilities(int16_t request, int16_t* length, uint8_t* data) {
    *length = 0;
    if (request != 772) __builtin_trap();
    data[0] = g_fakeCard.protocol;
    *length = 1;
    return 0;
}

// Installs the fake card with the given answers.
inline void FakeCardInstall(const uint8_t* data, size_t size, uint8_t protocol) {
    g_fakeCard = {data, size, protocol, -90};
    static const SlotCard kCard = {FakeTransmit, FakeGetCapabilities};
    SlotCardInstall(PP_SLOT_CARD, &kCard);
}

// Installs the fake card on both slots, so that the customer card and the security module
// take their answers in turn from the same input (T=0; a command after the last answer gets
// `exhausted`).
inline void FakeCardAndModuleInstall(const uint8_t* data, size_t size, int16_t exhausted) {
    g_fakeCard = {data, size, 0, exhausted};
    static const SlotCard kCard = {FakeTransmit, FakeGetCapabilities};
    SlotCardInstall(PP_SLOT_CARD, &kCard);
    SlotCardInstall(PP_SLOT_SAM, &kCard);
}

// The common input layout of the command targets: flags (1 byte, bit 0 T=1), maximum (1 byte),
// command data length (1 byte, masked with dataMask), the command data, then the answers.
struct CommandInput {
    uint8_t flags;
    int16_t maximum;
    const uint8_t* data;
    int16_t dataLength;
};

// Splits the input and installs the fake card with its answers. False when it is too short.
inline bool FakeCardFromInput(const uint8_t* input, size_t size, uint8_t dataMask,
                              CommandInput* out) {
    if (size < 3) return false;
    out->flags = input[0];
    out->maximum = input[1];
    size_t dataLength = input[2] & dataMask;
    const uint8_t* rest = input + 3;
    size -= 3;
    if (dataLength > size) dataLength = size;
    out->data = rest;
    out->dataLength = static_cast<int16_t>(dataLength);
    FakeCardInstall(rest + dataLength, size - dataLength, input[0] & 1);
    return true;
}

// Checks what a command delivered: a code of the layer and, on success or -189, a length
// within the maximum.
inline void CheckDelivery(int16_t code, int16_t length, int16_t maximum) {
    if (code > 0) __builtin_trap();
    if (length < 0 || length > (maximum > 0 ? maximum : 0)) __builtin_trap();
    if (code != 0 && code != -189 && length != 0) __builtin_trap();
}

}  // namespace fuzz

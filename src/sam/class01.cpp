// The class-01 security module commands.
#include "sam/class01.h"

#include <cstring>

#include "sam/sam_command.h"
#include "sam/sam_slot.h"
#include "tornikel.h"

namespace {

enum : uint8_t {
    kInsSelect = 0xA4,
    kInsReadSelected = 0xA0,
    kInsPutData = 0x86,
    kInsDeriveKey = 0xE8,
    kInsVerify = 0x4E,
    kInsCompute = 0x54,
    kInsFetchCryptogram = 0x5A,
    kInsReadBinary = 0xB0,
};

constexpr int16_t kPutDataSize = 8;
// The 5 header bytes and 75 data bytes make 80. The longest verify command needs the same room: 5
// + 67 data bytes + 8 cryptogram bytes.
constexpr int16_t kCommandSize = SAM_HEADER_SIZE + SAM_COMPUTE_DATA_MAX;  // the longest here

int16_t Header(uint8_t* command, uint8_t ins, uint8_t p1, uint8_t p2, uint8_t length) {
    return SamCommandHeader(command, SAM_CLA, ins, p1, p2, length);
}

// A command without data that reads `expected` bytes (or none).
int16_t Short(uint8_t ins, uint8_t p1, uint8_t p2, uint8_t le, int16_t expected,
              uint8_t* response) {
    // Each caller passes the same number as le and as expected, so an answer with more or fewer
    // data bytes than requested fails in SamExchange.
    uint8_t command[SAM_HEADER_SIZE];
    const int16_t n = Header(command, ins, p1, p2, le);
    return SamExchange(PP_SLOT_SAM, n, command, expected, response);
}

}  // namespace

int16_t SamExchange(int16_t slot, int16_t commandLength, const uint8_t* command, int16_t expected,
                    uint8_t* response) {
    // The answer lands here first, status word included, so the caller's response buffer needs
    // room for the data only and stays untouched on every error.
    uint8_t answer[SAM_SLOT_ANSWER_SIZE];
    int16_t length = 0;
    const int16_t r = SamSlotTransmit(slot, commandLength, command, &length, answer);
    if (r == PP_ERR_READER_2 || r == PP_ERR_READER_3 || r == PP_ERR_READER_ANSWER) {
        return PP_ERR_SAM_FAILURE;
    }
    if (r != PP_OK) return r;
    // This test has to come before the general one below, which would turn 6A 80 into a plain
    // module failure.
    if (length == 2 && answer[0] == 0x6A && answer[1] == 0x80) return PP_ERR_SAM_REFUSED;
    // The length test runs before answer[expected] is read, so that index is known to hold SW1.
    // With expected 8 the answer must be 10 bytes long and answer[8] must be 90.
    if (expected < 0 || length != expected + 2 || answer[expected] != 0x90) {
        return PP_ERR_SAM_FAILURE;
    }
    if (expected > 0) {
        if (response == nullptr) return PP_ERR_INTERNAL;
        std::memcpy(response, answer, static_cast<size_t>(expected));
    }
    return PP_OK;
}

int16_t SamSelect(uint8_t p1, uint16_t fileId, uint8_t readLength, uint8_t* output) {
    uint8_t command[SAM_HEADER_SIZE + 2];
    const uint8_t high = static_cast<uint8_t>(fileId >> 8);
    const uint8_t low = static_cast<uint8_t>(fileId & 0xFF);
    // For example, 0x3F00 goes out as 3F with Lc 1, and 0x2F01 as 2F 01 with Lc 2.
    const uint8_t lc = low == 0 ? 1 : 2;
    int16_t n = Header(command, kInsSelect, p1, 0x00, lc);
    command[n++] = high;
    if (lc == 2) command[n++] = low;
    int16_t r = SamExchange(PP_SLOT_SAM, n, command, 0, nullptr);
    // A readLength given without an output buffer is no error: the file is selected and the read
    // is skipped.
    if (r != PP_OK || readLength == 0 || output == nullptr) return r;
    return Short(kInsReadSelected, 0x00, 0x00, readLength, readLength, output);
}

int16_t SamPutData(const uint8_t* data8) {
    if (data8 == nullptr) return PP_ERR_INTERNAL;
    uint8_t command[SAM_HEADER_SIZE + kPutDataSize];
    int16_t n = Header(command, kInsPutData, 0x00, 0x00, kPutDataSize);
    n = SamCommandAppend(command, n, data8, kPutDataSize);
    return SamExchange(PP_SLOT_SAM, n, command, 0, nullptr);
}

int16_t SamDeriveKey(uint8_t p1, uint8_t p2) {
    return Short(kInsDeriveKey, p1, p2, 0x00, 0, nullptr);
}

int16_t SamVerifyCryptogram(uint8_t p2, const uint8_t* data, int16_t n, const uint8_t* cryptogram) {
    // The limit keeps n + 8 at 75 or below, so it fits both the length byte and the command
    // buffer.
    if (n < 0 || n > SAM_VERIFY_DATA_MAX) return PP_ERR_INTERNAL;
    if ((n > 0 && data == nullptr) || cryptogram == nullptr) return PP_ERR_INTERNAL;
    uint8_t command[kCommandSize];
    int16_t length =
        Header(command, kInsVerify, 0x00, p2, static_cast<uint8_t>(n + SAM_CRYPTOGRAM_SIZE));
    // With n 0 nothing is appended and data may be null; the cryptogram then follows the header
    // directly.
    length = SamCommandAppend(command, length, data, n);
    length = SamCommandAppend(command, length, cryptogram, SAM_CRYPTOGRAM_SIZE);
    return SamExchange(PP_SLOT_SAM, length, command, 0, nullptr);
}

// One compute command carries at most 75 data bytes (the protected purse commands stay below
// that); longer data is refused before anything is sent.
int16_t SamComputeCryptogram(uint8_t p2, const uint8_t* data, int16_t n, uint8_t* output8) {
    if (n < 0 || n > SAM_COMPUTE_DATA_MAX) return PP_ERR_INTERNAL;
    if ((n > 0 && data == nullptr) || output8 == nullptr) return PP_ERR_INTERNAL;
    uint8_t command[kCommandSize];
    int16_t length = Header(command, kInsCompute, 0x00, p2, static_cast<uint8_t>(n));
    length = SamCommandAppend(command, length, data, n);
    // The compute command returns a status word only. The cryptogram is fetched by a second
    // command, sent only if this one succeeds.
    const int16_t r = SamExchange(PP_SLOT_SAM, length, command, 0, nullptr);
    if (r != PP_OK) return r;
    return Short(kInsFetchCryptogram, 0x00, 0x00, SAM_CRYPTOGRAM_SIZE, SAM_CRYPTOGRAM_SIZE,
                 output8);
}

int16_t SamReadBinary(uint16_t offset, int16_t n, uint8_t* output) {
    if (n < 0 || n > SAM_READ_MAX) return PP_ERR_SAM_FAILURE;
    if (n > 0 && output == nullptr) return PP_ERR_INTERNAL;
    // Offset 0x0123 is sent as P1 01 and P2 23. With n 0 the command still goes out, and only a
    // bare status word is accepted.
    return Short(kInsReadBinary, static_cast<uint8_t>(offset >> 8),
                 static_cast<uint8_t>(offset & 0xFF), static_cast<uint8_t>(n), n, output);
}

// The interindustry security module commands and their transport.
#include "sam/interindustry.h"

#include <cstring>

#include "util/tlv.h"
#include "sam/sam_command.h"
#include "slot/exchange.h"
#include "tornikel.h"

namespace {

enum : uint8_t {
    kCla = 0x00,
    kInsSelect = 0xA4,
    kInsSetEnvironment = 0x22,
    kInsGetChallenge = 0x84,
    kInsExternalAuthenticate = 0x82,
    kInsSecurityOperation = 0x2A,
    kSelectByName = 0x04,
    kEnvironmentSet = 0x41,  // MANAGE SECURITY ENVIRONMENT: SET for computation and verification
    kChecksumOut = 0x8E,     // PERFORM SECURITY OPERATION: cryptographic checksum out ...
    kPlainIn = 0x80,         // ... over plain data in
};

constexpr int16_t kHeader = SAM_HEADER_SIZE;
constexpr int16_t kCommandSize = PP_SC_COMMAND_MAX;

enum : uint16_t { kTagFci = 0x6F };

int16_t Header(uint8_t* command, uint8_t ins, uint8_t p1, uint8_t p2, uint8_t length) {
    return SamCommandHeader(command, kCla, ins, p1, p2, length);
}

// Header, then n data bytes (n checked by the caller against the command's room).
int16_t WithData(uint8_t* command, uint8_t ins, uint8_t p1, uint8_t p2, const uint8_t* data,
                 int16_t n) {
    const int16_t length = Header(command, ins, p1, p2, static_cast<uint8_t>(n));
    return SamCommandAppend(command, length, data, n);
}

}  // namespace

int16_t IsoSamExchange(int16_t commandLength, const uint8_t* command, int16_t* responseLength,
                       uint8_t* response) {
    *responseLength = 0;
    // The slot's exchange follows 6C xx and 61 xx once each; whatever fails there (the slot,
    // an answer shorter than the status word, an empty or oversized command) is a module
    // failure here.
    int16_t length = 0;
    uint16_t sw = 0;
    if (SlotExchange(PP_SLOT_SAM, commandLength, command, ISO_SAM_RESPONSE_SIZE, &length, response,
                     &sw) != PP_OK) {
        return PP_ERR_SAM_FAILURE;
    }
    *responseLength = length;
    switch (sw >> 8) {
        case 0x90:
            return PP_OK;
        case 0x63:
            return PP_ERR_SAM_REFUSED;
        default:
            return PP_ERR_SAM_FAILURE;
    }
}

int16_t IsoSamSelect(uint8_t selector, const uint8_t* name, int16_t nameLength, int16_t maxLength,
                     bool fci, int16_t* lengthOut, uint8_t* output) {
    if (lengthOut != nullptr) *lengthOut = 0;
    uint8_t command[kCommandSize];
    int16_t n = 0;
    if (selector == ISO_SAM_SELECT_MF) {
        n = Header(command, kInsSelect, 0x00, 0x00, 0x00);
    } else {
        if (nameLength < 0 || nameLength > kCommandSize - kHeader) return PP_ERR_INTERNAL;
        if (nameLength > 0 && name == nullptr) return PP_ERR_INTERNAL;
        n = WithData(command, kInsSelect, kSelectByName, selector, name, nameLength);
    }

    uint8_t answer[ISO_SAM_RESPONSE_SIZE];
    int16_t length = 0;
    const int16_t r = IsoSamExchange(n, command, &length, answer);
    if (r != PP_OK) return r;
    if (maxLength <= 0 || lengthOut == nullptr || output == nullptr) return PP_OK;

    const uint8_t* value = answer;
    int16_t valueLength = length;
    if (fci && !TlvFind(kTagFci, 0, length, answer, &valueLength, &value)) {
        return PP_ERR_SAM_FAILURE;
    }
    if (valueLength > maxLength) return PP_ERR_SAM_FAILURE;
    if (valueLength > 0) std::memcpy(output, value, static_cast<size_t>(valueLength));
    *lengthOut = valueLength;
    return PP_OK;
}

int16_t IsoSamSetEnvironment(uint8_t p2, const uint8_t* data, int16_t n) {
    if (n < 0 || n > ISO_SAM_ENV_DATA_MAX || (n > 0 && data == nullptr)) return PP_ERR_INTERNAL;
    uint8_t command[kHeader + ISO_SAM_ENV_DATA_MAX];
    const int16_t length = WithData(command, kInsSetEnvironment, kEnvironmentSet, p2, data, n);
    uint8_t answer[ISO_SAM_RESPONSE_SIZE];
    int16_t answerLength = 0;
    return IsoSamExchange(length, command, &answerLength, answer);
}

int16_t IsoSamGetChallenge(uint8_t* output8) {
    if (output8 == nullptr) return PP_ERR_INTERNAL;
    uint8_t command[kHeader];
    Header(command, kInsGetChallenge, 0x00, 0x00, ISO_SAM_CHALLENGE_SIZE);
    uint8_t answer[ISO_SAM_RESPONSE_SIZE];
    int16_t length = 0;
    const int16_t r = IsoSamExchange(kHeader, command, &length, answer);
    if (r != PP_OK) return r;
    if (length != ISO_SAM_CHALLENGE_SIZE) return PP_ERR_SAM_FAILURE;
    std::memcpy(output8, answer, ISO_SAM_CHALLENGE_SIZE);
    return PP_OK;
}

int16_t IsoSamExternalAuthenticate(const uint8_t* data, int16_t n, const uint8_t* cryptogram) {
    if (n < 0 || n > ISO_SAM_AUTH_DATA_MAX) return PP_ERR_INTERNAL;
    if ((n > 0 && data == nullptr) || cryptogram == nullptr) return PP_ERR_INTERNAL;
    uint8_t command[kHeader + ISO_SAM_AUTH_DATA_MAX + ISO_SAM_CRYPTOGRAM_SIZE];
    int16_t length = Header(command, kInsExternalAuthenticate, 0x00, 0x00,
                            static_cast<uint8_t>(n + ISO_SAM_CRYPTOGRAM_SIZE));
    length = SamCommandAppend(command, length, data, n);
    length = SamCommandAppend(command, length, cryptogram, ISO_SAM_CRYPTOGRAM_SIZE);
    uint8_t answer[ISO_SAM_RESPONSE_SIZE];
    int16_t answerLength = 0;
    return IsoSamExchange(length, command, &answerLength, answer);
}

// One checksum command carries at most 67 data bytes (the protected purse commands stay below
// that); longer data is refused before anything is sent. A checksum shorter than 8 bytes
// cannot protect a command and is a module failure.
int16_t IsoSamComputeChecksum(const uint8_t* data, int16_t n, uint8_t* output8) {
    if (n < 0 || n > ISO_SAM_CHECKSUM_DATA_MAX) return PP_ERR_INTERNAL;
    if ((n > 0 && data == nullptr) || output8 == nullptr) return PP_ERR_INTERNAL;
    uint8_t command[kHeader + ISO_SAM_CHECKSUM_DATA_MAX];
    const int16_t length =
        WithData(command, kInsSecurityOperation, kChecksumOut, kPlainIn, data, n);
    uint8_t answer[ISO_SAM_RESPONSE_SIZE];
    int16_t answerLength = 0;
    const int16_t r = IsoSamExchange(length, command, &answerLength, answer);
    if (r != PP_OK) return r;
    if (answerLength < ISO_SAM_CRYPTOGRAM_SIZE) return PP_ERR_SAM_FAILURE;
    std::memcpy(output8, answer, ISO_SAM_CRYPTOGRAM_SIZE);
    return PP_OK;
}

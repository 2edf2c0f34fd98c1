// The command set of the interindustry security module (ISO/IEC 7816-4 and 7816-8, class byte
// 00): SELECT, MANAGE SECURITY ENVIRONMENT, GET CHALLENGE, EXTERNAL AUTHENTICATE, PERFORM
// SECURITY OPERATION (compute cryptographic checksum) and GET RESPONSE, all through one
// transport (IsoSamExchange) to the module slot (PP_SLOT_SAM). Results: 0; -42
// (PP_ERR_SAM_REFUSED) for SW1 63 (verification failed); -60 (PP_ERR_SAM_FAILURE) for every
// slot failure and any other status; -7 (PP_ERR_INTERNAL) for data that does not fit a command.
#pragma once

#include <cstdint>

#include "tornikel.h"

enum : uint8_t {
    ISO_SAM_SELECT_MF = 4,       // IsoSamSelect selector: the master file
    ISO_SAM_ENV_AUTH = 0xA4,     // IsoSamSetEnvironment P2: authentication template
    ISO_SAM_ENV_CHECKSUM = 0xB4  // IsoSamSetEnvironment P2: cryptographic checksum template
};

enum : int16_t {
    ISO_SAM_RESPONSE_SIZE =
        PP_SC_ANSWER_SIZE,           // IsoSamExchange's response buffer: data and SW1 SW2
    ISO_SAM_ENV_DATA_MAX = 40,       // IsoSamSetEnvironment: data bytes
    ISO_SAM_AUTH_DATA_MAX = 67,      // IsoSamExternalAuthenticate: data before the cryptogram
    ISO_SAM_CHECKSUM_DATA_MAX = 67,  // IsoSamComputeChecksum: data bytes in one command
    ISO_SAM_CHALLENGE_SIZE = 8,
    ISO_SAM_CRYPTOGRAM_SIZE = 8,
};

// Sends command[0..commandLength) to the module. An answer of exactly 6C xx sends the command
// again with its last byte replaced by xx; then an answer of exactly 61 xx sends GET RESPONSE
// 00 C0 00 00 xx. response (ISO_SAM_RESPONSE_SIZE bytes) receives the last answer, data then
// SW1 SW2; *responseLength is its length without the status word (0 on slot failure).
// Returns 0 for SW1 90 (SW2 not looked at), -42 for SW1 63, -60 otherwise: every slot
// failure, an answer shorter than the status word, any other status, and a command that is
// empty or longer than the slot carries (nothing sent).
int16_t IsoSamExchange(int16_t commandLength, const uint8_t* command, int16_t* responseLength,
                       uint8_t* response);

// SELECT: selector 4 sends 00 A4 00 00 00 (the master file); any other selector s sends
// 00 A4 04 s Lc name (by name). When maxLength, lengthOut and output are all given, the answer
// goes to output: with fci, the value of the FCI template 6F found in the answer data,
// otherwise the whole answer data; *lengthOut is its length. No 6F, or more than maxLength
// bytes: -60. A name that does not fit one command: -7, nothing sent.
int16_t IsoSamSelect(uint8_t selector, const uint8_t* name, int16_t nameLength, int16_t maxLength,
                     bool fci, int16_t* lengthOut, uint8_t* output);

// MANAGE SECURITY ENVIRONMENT, SET: 00 22 41 P2 n data. n above 40: -7, nothing sent.
int16_t IsoSamSetEnvironment(uint8_t p2, const uint8_t* data, int16_t n);

// GET CHALLENGE: 00 84 00 00 08; the 8 bytes go to output8. Other than 8 data bytes: -60.
int16_t IsoSamGetChallenge(uint8_t* output8);

// EXTERNAL AUTHENTICATE: 00 82 00 00 (n + 8), the data and the card's 8-byte cryptogram,
// verified under the key set before. n above 67: -7, nothing sent; 63 xx: -42.
int16_t IsoSamExternalAuthenticate(const uint8_t* data, int16_t n, const uint8_t* cryptogram);

// PERFORM SECURITY OPERATION, compute cryptographic checksum: 00 2A 8E 80 n data; the first 8
// answer bytes go to output8 (fewer than 8: -60). n above 67: -7, nothing sent.
int16_t IsoSamComputeChecksum(const uint8_t* data, int16_t n, uint8_t* output8);

// The command set of the class-01 security module: class byte 01 and commands of its own,
// every one judged by one transport (SamExchange). All commands go to the module slot
// (PP_SLOT_SAM). Results: 0; -42 (PP_ERR_SAM_REFUSED) when the module refuses the data, for
// example a cryptogram that does not verify; -60 (PP_ERR_SAM_FAILURE) for any other module
// failure; -7 (PP_ERR_INTERNAL) for data that does not fit a command; other slot codes
// unchanged.
#pragma once

#include <cstdint>

enum : uint8_t { SAM_CLA = 0x01 };

enum : int16_t {
    SAM_VERIFY_DATA_MAX = 67,   // SamVerifyCryptogram: data bytes before the cryptogram
    SAM_COMPUTE_DATA_MAX = 75,  // SamComputeCryptogram: data bytes in one command
    SAM_READ_MAX = 24,          // SamReadBinary: bytes in one read
    SAM_CRYPTOGRAM_SIZE = 8,
};

// Sends command[0..commandLength) to `slot` and judges the answer: slot errors -32, -33 and
// -34 give -60, other slot errors are returned as they are; exactly 6A 80 gives -42; exactly
// expected + 2 bytes with SW1 90 gives 0 (SW2 not looked at), with the expected data bytes
// copied to response (may be null when expected is 0); anything else gives -60.
int16_t SamExchange(int16_t slot, int16_t commandLength, const uint8_t* command, int16_t expected,
                    uint8_t* response);

// 01 A4 P1 00 Lc identifier: a file identifier whose low byte is 00 is sent as its high byte
// alone (Lc 01), any other as both bytes, high first (Lc 02). When readLength is not 0 and
// output is given, 01 A0 00 00 readLength follows and its data goes to output.
int16_t SamSelect(uint8_t p1, uint16_t fileId, uint8_t readLength, uint8_t* output);

// 01 86 00 00 08 and the 8 bytes: the input of the next key derivation or cryptogram.
int16_t SamPutData(const uint8_t* data8);

// 01 E8 P1 P2 00: derives a key from the 8 bytes put last.
int16_t SamDeriveKey(uint8_t p1, uint8_t p2);

// 01 4E 00 P2 (n + 8), the n data bytes and the 8-byte cryptogram: the module verifies the
// cryptogram over the data with its current key. n above 67 (or negative): -7, nothing sent.
int16_t SamVerifyCryptogram(uint8_t p2, const uint8_t* data, int16_t n, const uint8_t* cryptogram);

// 01 54 00 P2 n and the data, then 01 5A 00 00 08, whose 8 bytes go to output8.
// n above 75 (or negative): -7, nothing sent.
int16_t SamComputeCryptogram(uint8_t p2, const uint8_t* data, int16_t n, uint8_t* output8);

// 01 B0 offset-high offset-low n: n bytes to output. n above 24 (or negative): -60, nothing
// sent.
int16_t SamReadBinary(uint16_t offset, int16_t n, uint8_t* output);

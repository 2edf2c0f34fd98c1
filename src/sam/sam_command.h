// The command layout that both security module command sets share: CLA INS P1 P2, one length
// byte (Le, or the Lc of the data that follows), then the data.
#pragma once

#include <cstdint>

constexpr int16_t SAM_HEADER_SIZE = 5;

// Writes CLA INS P1 P2 and the length byte at command[0..5). Returns 5.
int16_t SamCommandHeader(uint8_t* command, uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2,
                         uint8_t length);
// Copies n bytes (none when n is 0 or below) to command[at..]. Returns the new length.
int16_t SamCommandAppend(uint8_t* command, int16_t at, const uint8_t* data, int16_t n);

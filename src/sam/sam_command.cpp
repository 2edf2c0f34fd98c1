// The shared command layout of the security module commands.
#include "sam/sam_command.h"

#include <cstring>

int16_t SamCommandHeader(uint8_t* command, uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2,
                         uint8_t length) {
    command[0] = cla;
    command[1] = ins;
    command[2] = p1;
    command[3] = p2;
    command[4] = length;
    return SAM_HEADER_SIZE;
}

int16_t SamCommandAppend(uint8_t* command, int16_t at, const uint8_t* data, int16_t n) {
    // Returning early also keeps a null data pointer away from memcpy when there is nothing to
    // copy.
    if (n <= 0) return at;
    // No size is checked here: the caller's buffer must hold at + n bytes.
    std::memcpy(&command[at], data, static_cast<size_t>(n));
    return static_cast<int16_t>(at + n);
}

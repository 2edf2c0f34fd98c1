/*
 * Stores zeros one byte at a time; a zero n writes nothing.
 */
#include "util/wipe.h"

#include <cstdint>

void WipeSecret(void* buffer, size_t n) {
    volatile uint8_t* p = static_cast<volatile uint8_t*>(buffer);
    for (size_t i = 0; i < n; ++i) p[i] = 0;
}

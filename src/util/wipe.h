// Wiping of buffers that held secrets (PIN digits, PIN blocks, keys).
#pragma once

#include <cstddef>

// Overwrites n bytes with zeros through a volatile pointer, so that the compiler keeps the
// stores even when the buffer is not read again.
void WipeSecret(void* buffer, size_t n);

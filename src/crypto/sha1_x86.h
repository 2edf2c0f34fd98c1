// SHA-1 block compression with the x86 SHA extensions (SHA1RNDS4, SHA1NEXTE, SHA1MSG1,
// SHA1MSG2). Built with GCC and Clang on x86 only (TK_SHA1_X86); elsewhere only the portable
// compression in sha1.cpp exists.
#pragma once

#include <cstddef>
#include <cstdint>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define TK_SHA1_X86 1

// True when the processor has the SHA extensions, SSSE3 and SSE4.1. Asks the processor on every
// call; the caller keeps the answer.
bool Sha1X86Supported();

// Compresses `blocks` consecutive 64-byte blocks at `data` (sixteen big-endian words each) into
// the five chaining words. Only to be called when Sha1X86Supported() is true.
void Sha1X86Blocks(uint32_t* state, const uint8_t* data, size_t blocks);

#endif

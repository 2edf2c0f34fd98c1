// Fixed-capacity unsigned big numbers for the RSA public-key operation. A number is an array of
// 32-bit words, word 0 the least significant; word counts are given with every call. Nothing is
// allocated: working storage is local and sized by the capacities below.
#pragma once

#include <cstdint>

enum : int {
    BN_MAX_WORDS = 63,                  // 252 bytes: a 248-byte modulus plus one word of headroom
    BN_MAX_PRODUCT = 2 * BN_MAX_WORDS,  // double-width products
};

// Reads `len` big-endian bytes into `words` words, filling from the end of the byte string, four
// bytes a word, least significant word first. Words beyond the bytes are zero; bytes beyond the
// words' capacity are dropped from the front.
void BnDecode(uint32_t* a, int words, const uint8_t* bytes, int len);

// Writes `words` words as `len` big-endian bytes, from the end of the byte string. Leading bytes
// left over are zero; words that do not fit are dropped.
void BnEncode(uint8_t* bytes, int len, const uint32_t* a, int words);

// Compares two numbers of `words` words from the top word down. Returns -1, 0 or +1.
int BnCompare(const uint32_t* a, const uint32_t* b, int words);

// Returns the number of significant words: the index of the highest non-zero word plus one, or 0
// for zero.
int BnWords(const uint32_t* a, int words);

// a = b + c * d over `words` words (a may be b). Returns the carry word.
uint32_t BnAddMultiple(uint32_t* a, const uint32_t* b, uint32_t c, const uint32_t* d, int words);

// a = b - c * d over `words` words (a may be b). Returns the borrow word.
uint32_t BnSubMultiple(uint32_t* a, const uint32_t* b, uint32_t c, const uint32_t* d, int words);

// a = b - c over `words` words (a may be b or c). Returns the borrow, 0 or 1.
uint32_t BnSub(uint32_t* a, const uint32_t* b, const uint32_t* c, int words);

// a = b shifted left by 0 to 31 bits over `words` words (a may be b). Returns the bits shifted
// out of the top word. A shift of 32 or more does nothing and returns 0.
uint32_t BnShiftLeft(uint32_t* a, const uint32_t* b, unsigned bits, int words);

// a = b shifted right by 0 to 31 bits over `words` words (a may be b). Returns the bits shifted
// out of word 0, in the top bits of the result. A shift of 32 or more does nothing and returns 0.
uint32_t BnShiftRight(uint32_t* a, const uint32_t* b, unsigned bits, int words);

// a = b * c for `words`-word factors (at most BN_MAX_WORDS); a has 2 * words words and must not
// overlap b or c. Squaring (b == c) is allowed.
void BnMultiply(uint32_t* a, const uint32_t* b, const uint32_t* c, int words);

// Divides the `cWords`-word number c (at most BN_MAX_PRODUCT words) by the `dWords`-word number
// d (at most BN_MAX_WORDS words). Writes the remainder to `rem` (dWords words) and, when `quot`
// is not null, the quotient to `quot` (cWords words, zero above the quotient's length). Either
// output may be c. A zero divisor computes nothing and leaves both outputs unchanged.
void BnDivide(uint32_t* rem, uint32_t* quot, const uint32_t* c, int cWords, const uint32_t* d,
              int dWords);

// a = b * c mod d, all of `words` words (at most BN_MAX_WORDS); a may be b or c. A zero d leaves
// a unchanged.
void BnModMultiply(uint32_t* a, const uint32_t* b, const uint32_t* c, const uint32_t* d, int words);

// a = b ^ c mod d; b and d have `words` words (at most BN_MAX_WORDS), the exponent c has `cWords`
// words. a may be b. A zero exponent gives 1 mod d. A zero d leaves a unchanged.
void BnModExp(uint32_t* a, const uint32_t* b, const uint32_t* c, int cWords, const uint32_t* d,
              int words);

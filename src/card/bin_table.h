// BIN range table: tells from the first six digits of a swiped card's PAN whether the card
// carries a chip. Loaded once per process from the file named by "General"/"BINFile", or the
// built-in range 400000-499999 when no file is configured or it cannot be opened.
//
// File: n records of 7 bytes (low bound, 3 BCD bytes; high bound, 3 BCD bytes; flags), then a
// 16-bit check value, most significant byte first; 0 <= n <= 20.
#pragma once

#include <cstdint>

enum {
    BIN_RECORD_SIZE = 7,
    BIN_RECORDS_MAX = 20,
    BIN_FILE_MAX = BIN_RECORDS_MAX * BIN_RECORD_SIZE + 2,  // 142 bytes
};

// Flags of a record.
enum : uint8_t {
    BIN_CHIP = 0x01,             // a swipe is always refused
    BIN_CHIP_BY_TRACK1 = 0x02,   // refused when track 1 ends with B, R, Z (track 1 required)
    BIN_CHIP_BY_SERVICE = 0x04,  // refused when the service code begins with 2 or 6
};

// The check value of a BIN range file over n bytes: a most-significant-bit-first CRC with
// generator 0x3042 (0x1821 applied before each shift), start value 0, no final XOR.
uint16_t BinCheckValue(const uint8_t* data, int16_t n);

// Puts a table in place unless one is already there. Returns 0 (PP_OK), or -10
// (PP_ERR_BIN_TABLE) when the configured file's size is not 7n + 2 or its check value is wrong;
// nothing is installed then and the next call tries again.
int16_t BinTableLoad();

// Flags of the first record whose bounds hold the PAN's first six digits byte by byte, or 0
// when none matches or no table is loaded. A PAN of fewer than six digits is read as if zeros
// followed it ("4" is looked up as 400000).
uint8_t BinTableLookup(const char* pan);

// Records in the table, or -1 while none is loaded.
int16_t BinTableCount();

// Test support: forget the loaded table (a process normally keeps it until it ends).
void BinTableResetForTests();

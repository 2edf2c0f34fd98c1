// The purse card command set.
//
// Purse card proper: a file system of two-byte file identifiers, class byte A0, commands sent
// raw on the customer card's channel (no 61 xx / 6C xx procedure: 61 xx is a success whose
// SW2 tells the length waiting) and answers judged by PurseCardStatus. Commands that change
// the card are protected by an 8-byte MAC that the security module computes over a
// reconstruction of the command (class-01 SamComputeCryptogram P2 00, or interindustry
// IsoSamComputeChecksum).
//
// Chip purse application: class 00 through the EMV exchange (CardExchange), plus one protected
// record command of class A4 sent raw.
//
// Every operation returns 0 or a code: the purse card status codes -150 to -164 (tornikel.h),
// the slot's codes unchanged, and the codes named at each operation.
#pragma once

#include <cstdint>

#include "sam/sam_startup.h"
#include "tornikel.h"

enum : uint8_t {
    PURSE_CLA = 0xA0,
    PURSE_TAG_RESPONSE = 0x85,  // first byte of a GET RESPONSE answer
};

// P1 P2 of the purse card's SELECT.
enum : uint16_t {
    PURSE_SELECT_CHILD = 0x00F1,   // a file of the current directory
    PURSE_SELECT_DOWN_1 = 0x01F1,  // a directory, one level down
    PURSE_SELECT_DOWN_2 = 0x02F1,  // a directory, one level down
    PURSE_SELECT_PARENT = 0x0300,  // back to the parent directory (no identifier sent)
};

enum : int16_t {
    PURSE_READ_PIECE = 96,          // READ BINARY bytes per command
    PURSE_RESPONSE_MAX = 253,       // GET RESPONSE data: Le 255 less 85 and its length byte
    PURSE_PROTECTED_DATA_MAX = 24,  // UPDATE BINARY / UPDATE RECORD data bytes
    PURSE_APPEND_DATA_MAX = 40,     // PurseAppendRecord data bytes
    PURSE_CHALLENGE_SIZE = 8,
    PURSE_MAC_SIZE = 8,
    PURSE_VALUE_SIZE = 3,  // the caller's value in a MAC input
};

// Judges a purse card proper's answer of answerLength bytes (data, SW1, SW2) to a command
// expecting `expected` data bytes: a length other than expected + 2 and 2 gives -154 before
// the status word is looked at; then 61 xx and 90 xx give 0 and the other status words their
// code of the purse status table.
int16_t PurseCardStatus(int16_t expected, int16_t answerLength, const uint8_t* answer);

// The directory depth: set to 0 when a chip card is first examined, raised by a successful
// SELECT with P1 P2 01 F1 or 02 F1, lowered by one with 03 00 (never below 0).
uint8_t PurseDirectoryDepth();
void PurseDirectoryReset();

// A0 C0 00 00 Le: Le bytes 85, Le - 2 and Le - 2 data bytes, which go to output (Le - 2 bytes,
// at most PURSE_RESPONSE_MAX). Another first byte or length byte: -154 (so does Le below 2).
int16_t PurseCardGetResponse(uint8_t le, uint8_t* output);

// SELECT: A0 A4 03 00 00 for the parent, otherwise A0 A4 P1 P2 02 id-high id-low; the answer
// is the status word alone. On success the directory depth follows. With both lengthOut and
// output given, *lengthOut becomes SW2 - 2 (0 when below) and GET RESPONSE with Le SW2 fetches
// the selection data into output (PURSE_RESPONSE_MAX bytes); its result is the result.
int16_t PurseCardSelect(uint16_t p1p2, uint16_t fileId, int16_t* lengthOut, uint8_t* output);

// READ BINARY: A0 B0 offset-high offset-low n, count bytes in pieces of n = at most 96, the
// offset advancing by n. A count of 0 sends nothing. An answer of a success status without its
// data is refused with -154.
int16_t PurseCardReadBinary(uint16_t offset, int16_t count, uint8_t* output);

// READ RECORD: A0 B2 P1 P2 Le, Le bytes to output (a success without them: -154).
int16_t PurseCardReadRecord(uint8_t p1, uint8_t p2, uint8_t le, uint8_t* output);

// GET CHALLENGE: A0 84 00 00 08, 8 bytes to output8 (a success without them: -154).
int16_t PurseCardGetChallenge(uint8_t* output8);

// A0 88 00 P2 0A challenge value-high value-low; then GET RESPONSE with Le 0A fetches the
// card's 8-byte cryptogram into output8.
int16_t PurseCardAuthenticate(uint8_t p2, const uint8_t* challenge8, uint16_t value,
                              uint8_t* output8);

// A0 86 00 00 08 and the 8 bytes.
int16_t PurseCardSendDate(const uint8_t* data8);

// A0 E6 00 P2 00.
int16_t PurseCardSelectKey(uint8_t p2);

// Protected commands. The MAC is computed by the security module of `samSlot` (which must be
// PP_SLOT_SAM: -31 otherwise, nothing sent) of the given kind over the plain command's header,
// the 3-byte value (value24, most significant first), the data and zero bytes up to a multiple
// of 8; the card receives CLA INS P1 P2, L, that input and the MAC. A module failure is
// returned and nothing goes to the card.
// UPDATE BINARY A0 D6 offset n data: n above 24: -150, nothing sent.
int16_t PurseCardUpdateBinary(int16_t samSlot, SamKind kind, uint32_t value24, uint16_t offset,
                              int16_t n, const uint8_t* data);
// UPDATE RECORD A0 DC P1 P2 n data: n above 24: -150, nothing sent.
int16_t PurseCardUpdateRecord(int16_t samSlot, SamKind kind, uint32_t value24, uint8_t p1,
                              uint8_t p2, int16_t n, const uint8_t* data);
// A0 INS 00 00 00.
int16_t PurseCardCommand(int16_t samSlot, SamKind kind, uint32_t value24, uint8_t ins);

// Chip purse application ----------------------------------------------------------------------

// GET DATA 00 CA P1 P2 00 through CardExchange: the answer data to output (at most `maximum`
// bytes, -7 when longer), *lengthOut its length. CardExchange's codes come back unchanged.
int16_t PurseGetData(uint16_t p1p2, int16_t maximum, int16_t* lengthOut, uint8_t* output);

// INTERNAL AUTHENTICATE 00 88 00 P2 n data through CardExchange; n must be 8 or 11 (-7,
// nothing sent). The answer data must be at least 10 bytes and hold object 80 of exactly 8
// bytes (-47 otherwise), whose value goes to output8.
int16_t PurseInternalAuthenticate(uint8_t p2, const uint8_t* data, int16_t n, uint8_t* output8);

// A4 DC 00 (SFI * 8 + 3) (n + 8), the data and the module's MAC over the header, the value and
// the data (class-01: padded with 80 and zero bytes to a multiple of 8), sent raw on the
// customer card's channel. n above 40: -7, nothing sent. *flagOut (may be null) is 0 unless
// the card's 10-byte answer delivered its 8 bytes 3 to 10 into output8 (may be null), then 1.
// An answer 61 xx with both outputs given is followed by 00 C0 00 00 xx (a failure of that
// transmit gives 0, nothing delivered). Returns 0 for 61 xx / 90 xx; -109 for 96 02; -108 for
// 96 03; -34 for an answer shorter than the status word; -47 for any other answer.
int16_t PurseAppendRecord(SamKind kind, uint8_t sfi, uint32_t value24, int16_t n,
                          const uint8_t* data, uint8_t* flagOut, uint8_t* output8);

// EMV commands to the customer card. Each builds its command, exchanges it (CardExchange) and
// takes the wanted data out of the answer's template, so that callers receive plain values.
// SELECT, GET PROCESSING OPTIONS and GENERATE AC ask the card's protocol first and end with
// Le 00 only on a T=1 card; READ RECORD and GET DATA always end with Le 00.
// See EMV 4.4 Book 3, 6.5.
//
// Common results: 0; a card status code (-180 to -189); -188 when an object that the answer
// must hold is absent or has the wrong length; -47 when the answer's TLV coding is broken;
// -7 when the command data or the result does not fit (nothing is written beyond `maximum`
// output bytes); -34 for an answer shorter than the status word; the slot's error codes.
// *length is 0 unless data is delivered.
#pragma once

#include <cstdint>

// SELECT by name: 00 A4 04 p2 Lc name [00]. p2 is 00 for the first and 02 for the next
// occurrence. Output: the whole answer data, or with `fci` the value of the FCI template 6F.
// Returns 0; -46 when the card answers 6A 81 to p2 00 (-185 for other p2); -189 when the card
// answers 62 83, after a GET RESPONSE 00 C0 00 00 00 whose answer is delivered; or a code.
int16_t CardSelect(uint8_t p2, const uint8_t* name, int16_t nameLength, int16_t maximum, bool fci,
                   int16_t* length, uint8_t* output);

// READ RECORD: 00 B2 record (sfi * 8 + 4) 00. Output: the whole answer data, or with
// `recordTemplate` the value of the record template 70.
int16_t CardReadRecord(uint8_t sfi, uint8_t record, int16_t maximum, bool recordTemplate,
                       int16_t* length, uint8_t* output);

// GET PROCESSING OPTIONS: 80 A8 00 00 Lc 83 n pdol [00]. Output: AIP (2 bytes) and AFL, from
// either response format. Returns -7 for PDOL data above 60 bytes or a maximum below 6;
// in format 2, -188 unless 82 is 2 bytes and 94 a non-zero multiple of 4 bytes.
int16_t CardGetProcessingOptions(int16_t pdolLength, const uint8_t* pdol, int16_t maximum,
                                 int16_t* length, uint8_t* output);

// GENERATE AC: 80 AE p1 00 Lc data [00] (p1 80 asks for an ARQC, 00 for an AAC). Output: CID
// (1), ATC (2), application cryptogram (8), issuer application data (the rest), from either
// response format. Returns -7 for data above 123 bytes; in format 2, -188 unless 9F27, 9F36,
// 9F26 and 9F10 are present with 1, 2, 8 and any number of bytes.
int16_t CardGenerateAc(uint8_t p1, int16_t dataLength, const uint8_t* data, int16_t maximum,
                       int16_t* length, uint8_t* output);

// GET DATA: 80 CA tag-high tag-low 00. Output: the value of that tag in the answer.
int16_t CardGetData(uint16_t tag, int16_t maximum, int16_t* length, uint8_t* output);

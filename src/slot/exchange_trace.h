// The trace of one card exchange, with the cardholder data of the customer card masked.
//
//   EXCHANGE (slot)
//   Cmd >> command bytes
//   Rsp >> answer bytes and the status word
//
// Answers of the customer card (internal slot 1) are dumped masked: the values of 5A, 57,
// 56, 9F1F, 9F6B, 5F20 and DF5D, found by a BER-TLV walk that enters constructed objects,
// keep only the first six and last four digits of a card number (the number part of 57 and
// 9F6B ends at the 'D' separator) and every other nibble becomes F. Answer data that is not
// BER-TLV coded, exactly and throughout, is dumped as FF bytes, and so is every answer to a
// purse card's READ BINARY (A0 B0: the identification file is a track 1 image); 00 and FF
// padding between objects is skipped as EMV allows. The status word stays.
//
// Commands that carry PIN or key material (INS 20 VERIFY, 24 CHANGE REFERENCE DATA, 2C RESET
// RETRY COUNTER) are written on both slots with their data field as FF bytes; the header, Lc
// and an Le after the data stay.
//
// The card number, cardholder name and track 1 discretionary data that the customer card's
// answers showed are remembered, and wherever a run of at least 4 bytes of them travels again --
// in a command to either slot (a CDOL1 asking for 5A or 57) or in an answer of either slot --
// it is masked the same way: the number keeps its first six and last four digits, the texts
// become FF bytes.
#pragma once

#include <cstdint>

enum {
    EXCHANGE_ANSWER_MAX = 492,
    EXCHANGE_COMMAND_MAX = 261,  // CLA INS P1 P2 Lc, 255 data bytes, Le
};

// Writes the exchange: hostSlot as the host gave it, `slot` the internal slot (1 customer
// card, 2 security module). Nothing happens while tracing is off.
void ExchangeTrace(int16_t hostSlot, uint8_t slot, const uint8_t* command, int16_t commandLength,
                   const uint8_t* answer, int16_t answerLength);

// Masks in place, as commands are traced, the data field of a command that carries PIN or key
// material (INS 20, 24, 2C, on either slot) or, on the security module slot (`slot` 2), card
// number digits: the class-01 PUT DATA (01 86: the key diversification input) and MANAGE
// SECURITY ENVIRONMENT (00 22: its diversification data object). Header and Lc are kept.
void ExchangeMaskCommand(uint8_t slot, uint8_t* command, int16_t length);

// Masks answer[0..length) (data, SW1, SW2) in place as the customer card's answers are
// traced (and remembers their cardholder data); at most EXCHANGE_ANSWER_MAX bytes are looked at.
void ExchangeMaskAnswer(uint8_t* answer, int16_t length);

// Masks data[0..length) in place where it repeats remembered cardholder data (commands of both
// slots, answer data of both); at most EXCHANGE_ANSWER_MAX bytes are looked at.
void ExchangeMaskCardholderData(uint8_t* data, int16_t length);

// Forgets the remembered cardholder data and wipes it (a new card, PP_iClose).
void ExchangeForgetCardholderData();

// Test support: true when no cardholder data is remembered (every byte of it zero).
bool ExchangeRememberedIsClearForTests();

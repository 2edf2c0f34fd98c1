// The log output record of PP_iMPReadLog: a text of fixed layout (no terminating zero) made
// from one record of the card's log, in its three forms (purse card proper, the same in
// currency mode, chip purse application). Pure functions: no card, no state.
#pragma once

#include <cstdint>

enum : int16_t {
    PURSE_LOG_RECORD_LEN = 24,     // a log entry of a purse card proper
    CHIP_PURSE_LOG_READ_MAX = 32,  // a log record of a chip purse (SFI 1)
};

// Entry kinds whose fields begin four bytes later and that carry no trailing characters.
bool PurseLogKindShifted(uint8_t kind);

// Writes the log output record of a purse card proper from its 24-byte entry:
// PP_LOG_OUTPUT_SIZE characters, PP_LOG_OUTPUT_SIZE_CURRENCY in currency mode.
void PurseLogOutput(const uint8_t* entry, bool currencyMode, char* out);

// Writes the log output record of a chip purse from its log record (CHIP_PURSE_LOG_READ_MAX
// bytes; bytes the card did not send are 0): PP_LOG_OUTPUT_CHIP_LEN characters. The amount
// and balance fields are 8 characters wide: a number of more than 8 digits keeps its low 8.
void ChipPurseLogOutput(const uint8_t* record, char* out);

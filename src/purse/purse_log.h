// PP_iMPReadLog: the purse's transaction log, one record per call, walked down from the log's
// entry count (iLogPos of the purse session). At the end -100 comes once and the walk starts
// again from the first record at the next call.
#pragma once

#include <cstdint>

// Fills the output with spaces: PP_LOG_OUTPUT_SIZE characters, PP_LOG_OUTPUT_SIZE_CURRENCY in
// currency mode. Returns true in currency mode.
bool PurseLogClearOutput(char* out);

// After the export's clearing and open guard: writes the next log record to report into `out`.
// Returns 0; -1 without a purse; -106 when the option flags refuse the log; -100 when no
// (further) record remains, also for a purse card without a log file; -154 for a log file
// whose selection data lacks the entry count; -47 a chip purse's log count missing or
// malformed, or a card status failure while reading; the card's codes.
int16_t PurseReadLog(char* out, bool currencyMode);

// Whether a failed debit command may have been taken by the card: the one question both purse
// kinds' debits ask when their debit command fails.
#pragma once

#include <cstdint>

// True when the command was handed to the card (the card channel's command count moved from
// `sentBefore`) and what came back was not a card's refusal but a failure of the line, the
// reader or the answer (`cardRefusal` false). The debit then ends with its code and wLogStatus
// PP_LOG_DEBIT_UNKNOWN: the host cannot take the sale as unpaid without checking the purse.
bool PurseDebitAnswerLost(uint32_t sentBefore, bool cardRefusal);

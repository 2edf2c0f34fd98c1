/*
 * Separates a possibly taken debit from one refused or never sent.
 */
#include "purse/purse_debit_outcome.h"

#include "slot/slot_card.h"
#include "tornikel.h"

bool PurseDebitAnswerLost(uint32_t sentBefore, bool cardRefusal) {
    return !cardRefusal && SlotCardCommandCount(PP_SLOT_CARD) != sentBefore;
}

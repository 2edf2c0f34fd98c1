/*
 * Finds the parser for a statement's card kind in a fixed table of words.
 */
#include "cards/card_kinds.h"

#include "cards/chip_purse_card.h"
#include "cards/purse_card.h"
#include "cards/sam.h"

namespace sim {

CardKindStatement CardKindStatementFor(const std::string& word) {
    static const struct {
        const char* word;
        CardKindStatement parse;
    } kKinds[] = {
        {"sam", SamStatement},
        {"purse", PurseCardStatement},
        {"chip-purse", ChipPurseCardStatement},
    };
    // The match is exact and case-sensitive; an unknown word falls through to null.
    for (const auto& kind : kKinds) {
        if (word == kind.word) return kind.parse;
    }
    return nullptr;
}

}  // namespace sim

#include "cards/card_kinds.h"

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
    };
    for (const auto& kind : kKinds) {
        if (word == kind.word) return kind.parse;
    }
    return nullptr;
}

}  // namespace sim

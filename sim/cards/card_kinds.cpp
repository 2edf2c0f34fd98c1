#include "cards/card_kinds.h"

#include "cards/sam.h"

namespace sim {

CardKindStatement CardKindStatementFor(const std::string& word) {
    static const struct {
        const char* word;
        CardKindStatement parse;
    } kKinds[] = {
        {"sam", SamStatement},
    };
    for (const auto& kind : kKinds) {
        if (word == kind.word) return kind.parse;
    }
    return nullptr;
}

}  // namespace sim

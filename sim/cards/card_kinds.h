// The scenario statements of the card kinds in sim/cards/: each kind parses the statements
// that begin with its word ("sam", "purse", "chip-purse") and keeps what they describe in the
// scenario's `kinds` slot, from which ScenarioApply builds the card.
#pragma once

#include <memory>
#include <string>

#include "core/scenario.h"

namespace sim {

// Parses one statement line of a kind into the scenario; false with *why.
using CardKindStatement = bool (*)(const std::string& line, Scenario* scenario, std::string* why);

// The statement parser of the kind whose word this is, or null.
CardKindStatement CardKindStatementFor(const std::string& word);

// The card of kind Spec that the statements describe in a slot, made on its first statement;
// null with *why when the slot holds a scripted card or a card of another kind.
template <class Spec>
Spec* CardKindIn(Scenario* scenario, int slot, std::string* why) {
    const Scenario::Card& scripted = scenario->cards[slot];
    if (!scripted.rows.empty() || scripted.builder || scripted.atrHex != Scenario::Card{}.atrHex) {
        *why = "slot " + std::to_string(slot) + " already holds a scripted card";
        return nullptr;
    }
    auto spec = std::dynamic_pointer_cast<Spec>(scenario->kinds[slot]);
    if (!spec) {
        if (scenario->kinds[slot]) {
            *why = "slot " + std::to_string(slot) + " already holds a card of another kind";
            return nullptr;
        }
        spec = std::make_shared<Spec>();
        scenario->kinds[slot] = spec;
    }
    return spec.get();
}

}  // namespace sim

// The scenario statements of the card kinds in sim/cards/: each kind parses the statements
// that begin with its word ("sam", "purse", "chip-purse") and keeps what they describe in the
// scenario's `kinds` slot, from which ScenarioApply builds the card.
#pragma once

#include <string>

namespace sim {

struct Scenario;

// Parses one statement line of a kind into the scenario; false with *why.
using CardKindStatement = bool (*)(const std::string& line, Scenario* scenario, std::string* why);

// The statement parser of the kind whose word this is, or null.
CardKindStatement CardKindStatementFor(const std::string& word);

}  // namespace sim

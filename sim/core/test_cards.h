// Named test cards: cards a person (or a scenario) picks by name instead of writing track
// fields or card statements.
//
// Swipe cards give the card-swipe message after '8' '1' '.': track 2 FS track 1 FS the
// status of track 2 FS the status of track 1 FS. Chip cards are scenario statements about
// slot 0 ("card 0 emv ...", "purse ...", "chip-purse ..."), built into a card for the
// scenario in force, so that a purse card is personalised for the scenario's security module.
// Besides the built-in ones, a scenario names its own with "swipe-card NAME FIELDS" and
// "chip-card NAME STATEMENT" (statements of one name add up).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/scenario.h"

namespace sim {

class VirtualCard;

// The built-in test cards (documented in sim/README.md), swipe cards first.
const std::vector<NamedCard>& BuiltInTestCards();
// The cards a scenario offers: its own ("swipe-card", "chip-card") before the built-in ones.
std::vector<NamedCard> ScenarioTestCards(const Scenario& scenario);
// The card of this name among the scenario's and the built-in ones, or null.
const NamedCard* FindTestCard(const Scenario& scenario, const std::string& name, bool chip);

// The card-swipe fields of `nameOrFields`: the fields of a named swipe card, or raw fields
// with '|' for the separator when the text holds a '|'. False with *why for an unknown name.
bool SwipeFields(const Scenario& scenario, const std::string& nameOrFields, std::string* fields,
                 std::string* why);

// Builds the named chip card for slot 0 with the rest of `scenario` (its security module
// keys). Null with *why for an unknown name or statements that do not make a card.
std::shared_ptr<VirtualCard> BuildChipCard(const Scenario& scenario, const std::string& name,
                                           std::string* why);

// Track texts of a test swipe card, for a scenario or a test: PAN, cardholder name (track 1),
// expiry YYMM and service code.
std::string TestTrack2(const std::string& pan, const std::string& expiry,
                       const std::string& service);
std::string TestTrack1(const std::string& pan, const std::string& name, const std::string& expiry,
                       const std::string& service);

}  // namespace sim

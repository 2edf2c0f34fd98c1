/*
 * Turns scenario text into a Scenario, and a Scenario into a device set up to play it.
 * ScenarioParse cleans each line and hands it to Statement, which picks a branch by the first word
 * and writes straight into the Scenario; timed lines go on through Event. After the last line
 * ScenarioParse tries out the described cards, so that a bad description fails at parse time.
 * ScenarioApply copies the settings to the device, builds the cards anew and schedules the events.
 * A statement sees only what was stored before it, so a scenario's own swipe card must be named
 * above the line that swipes it.
 */
#include "core/scenario.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cards/card_kinds.h"
#include "cards/emv_statements.h"
#include "core/frame_codec.h"
#include "core/pinpad_device.h"
#include "core/test_cards.h"
#include "core/virtual_card.h"

namespace sim {
namespace {

// Accepts a number only when it fills the whole word: "20" gives 20, while "20ms" stops strtol at
// the m and is refused, as is "-5". *out is left alone on failure.
bool ParseNumber(const std::string& s, long* out) {
    // strtol turns an empty string into 0 with end at the terminator, which would pass the test
    // below as a valid 0.
    if (s.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0' || v < 0) return false;
    *out = v;
    return true;
}

// Card kinds with statements of their own (sim/cards/): "card S KIND ...".
struct CardKind {
    const char* name;
    // Called for the first statement of this kind about a slot; later statements reach the same
    // builder.
    std::shared_ptr<CardBuilder> (*make)();
};
// Statement looks up these names before it tests its own words, so a new kind must not be called
// "atr", "on", "out" or "t0-procedure".
const CardKind kCardKinds[] = {{"emv", emv::NewEmvCardBuilder}};

const CardKind* FindCardKind(const std::string& name) {
    for (const CardKind& k : kCardKinds) {
        if (name == k.name) return &k;
    }
    return nullptr;
}

// The result points into the caller's LineFaults, so a write through it sets the count there. Null
// means an unknown name.
int* FaultCounter(LineFaults& f, const std::string& name) {
    if (name == "corrupt-lrc") return &f.corruptLrc;
    if (name == "drop-byte") return &f.dropByte;
    if (name == "garble-byte") return &f.garbleByte;
    if (name == "eot-answer") return &f.eotForAnswer;
    if (name == "silent") return &f.silent;
    if (name == "nak-host") return &f.nakHost;
    return nullptr;
}

// An event from "T what ...": a key, text, time-out, swipe, insert or remove at T ms.
bool Event(const Scenario& scenario, const std::string& eventText, PadEvent* e, std::string* why) {
    // The stream splits off single words, while ScenarioRest takes the tail uncut for events whose
    // last field may hold blanks.
    std::istringstream in(eventText);
    std::string t, what;
    long ms;
    in >> t >> what;
    // A missing time leaves t empty, which ParseNumber refuses, so a bare "at" ends here too.
    if (!ParseNumber(t, &ms)) {
        *why = "bad time '" + t + "'";
        return false;
    }
    // For "at" this is a point in time, for "after" a delay counted from the screen; the caller
    // knows which.
    e->atMs = static_cast<uint64_t>(ms);
    if (what == "key") {
        std::string name;
        in >> name;
        const char key = ScenarioKey(name);
        // 0 can mean unknown because the zero key is the character '0', which has another code.
        if (key == 0) {
            *why = "unknown key '" + name + "'";
            return false;
        }
        e->kind = PadEvent::Kind::Key;
        e->text = std::string(1, key);
    } else if (what == "text") {
        e->kind = PadEvent::Kind::Text;
        // Skips the time and the word "text": "2000 text 12 34" gives "12 34" with its inner blank
        // kept.
        e->text = ScenarioRest(eventText, 2);
    } else if (what == "timeout") {
        e->kind = PadEvent::Kind::Timeout;
    } else if (what == "insert" || what == "remove") {
        std::string slot;
        in >> slot;
        // Compared as text, so "00" is refused and slot[0] below can only be '0' or '1'.
        if (slot != "0" && slot != "1") {
            *why = "bad slot '" + slot + "'";
            return false;
        }
        e->kind = what == "insert" ? PadEvent::Kind::Insert : PadEvent::Kind::Remove;
        e->slot = slot[0] - '0';
    } else if (what == "swipe") {
        e->kind = PadEvent::Kind::Swipe;
        // A card name is resolved now and its fields are copied, so the event no longer depends on
        // the entry in testCards.
        if (!SwipeFields(scenario, ScenarioRest(eventText, 2), &e->text, why)) return false;
    } else {
        *why = "unknown event '" + what + "'";
        return false;
    }
    return true;
}

// Applies one statement that ScenarioParse has already trimmed at the front and freed of tabs.
// Branches store values as they go, so after a false result *out can hold part of the scenario and
// should be dropped.
bool Statement(const std::string& line, Scenario* out, std::string* why) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "id") {
        out->config.identification = ScenarioRest(line, 1);
    } else if (word == "speeds") {
        std::string list;
        in >> list;
        // A new list replaces the earlier one. An empty set stands for "any", which is why a list
        // that yields no speed has to be refused further down.
        out->config.speeds.clear();
        if (list == "any") return true;
        std::stringstream items(list);
        std::string item;
        while (std::getline(items, item, ',')) {
            long v;
            // Empty items fail as well, so "19200,,9600" is refused.
            if (!ParseNumber(item, &v) || v == 0) {
                *why = "bad speed '" + item + "'";
                return false;
            }
            out->config.speeds.insert(static_cast<uint32_t>(v));
        }
        if (out->config.speeds.empty()) {
            *why = "no speed given";
            return false;
        }
    } else if (word == "refuse-speed-change") {
        out->config.refuseSpeedChange = true;
    } else if (word == "no-mag-off-frame") {
        out->config.magOffFrame = false;
    } else if (word == "refuse-master-key") {
        out->config.refuseMasterKey = true;
    } else if (word == "answer-delay") {
        std::string v;
        long ms;
        in >> v;
        if (!ParseNumber(v, &ms)) {
            *why = "bad delay '" + v + "'";
            return false;
        }
        out->config.answerDelayMs = static_cast<uint32_t>(ms);
    } else if (word == "fault") {
        std::string name, count;
        in >> name >> count;
        int* counter = FaultCounter(out->faults, name);
        // A fault without a count gets 1. "always" becomes -1, which a typed count cannot produce
        // because ParseNumber refuses negative numbers.
        long n = 1;
        if (counter == nullptr) {
            *why = "unknown fault '" + name + "'";
            return false;
        }
        if (count == "always") {
            n = -1;
        } else if (!count.empty() && !ParseNumber(count, &n)) {
            *why = "bad count '" + count + "'";
            return false;
        }
        *counter = static_cast<int>(n);
    } else if (word == "card") {
        std::string slot, what;
        in >> slot >> what;
        if (slot != "0" && slot != "1") {
            *why = "bad slot '" + slot + "'";
            return false;
        }
        Scenario::Card& card = out->cards[slot[0] - '0'];
        // Any card statement marks the slot as described, so a lone "card 0 out" still gives a
        // scripted card with the default answer to reset, held outside the slot.
        card.defined = true;
        // "out" and "t0-procedure" are let through, since they apply to cards of these kinds too.
        if ((what == "atr" || what == "on") && out->kinds[slot[0] - '0']) {
            *why = "slot " + slot + " already holds a card of another kind";
            return false;
        }
        const CardKind* kind = FindCardKind(what);
        if (kind != nullptr) {
            if (out->kinds[slot[0] - '0']) {
                *why = "slot " + slot + " already holds a card of another kind";
                return false;
            }
            // Rows given earlier make this a scripted card, which cannot change its kind. An
            // earlier "card 0 atr" is fine, because atrHex is handed to the builder when the card
            // is built.
            if (!card.builder) {
                if (!card.rows.empty()) {
                    *why = "card " + slot + " is a scripted card";
                    return false;
                }
                card.kind = what;
                card.builder = kind->make();
            } else if (card.kind != what) {
                *why = "card " + slot + " is a " + card.kind + " card";
                return false;
            }
            // Three words are skipped: "card 0 emv pin 1234" hands the builder "pin 1234".
            return card.builder->statement(ScenarioRest(line, 3), why);
        }
        if (what == "atr") {
            in >> card.atrHex;
        } else if (what == "on") {
            std::string command, answer;
            in >> command >> answer;
            // With either word missing, answer is the one left empty, so this test covers the
            // command too.
            if (answer.empty()) {
                *why = "a card row needs a command and an answer";
                return false;
            }
            if (card.builder) {
                *why = "card " + slot + " is a " + card.kind + " card";
                return false;
            }
            card.rows.emplace_back(command, answer);
        } else if (what == "t0-procedure") {
            card.t0Procedure = true;
        } else if (what == "out") {
            card.inserted = false;
        } else {
            *why = "unknown card statement '" + what + "'";
            return false;
        }
    } else if (word == "master-key") {
        std::string number, hex;
        in >> number >> hex;
        long k;
        const std::vector<uint8_t> key = HexBytes(hex);
        if (!ParseNumber(number, &k) || k > 9) {
            *why = "bad master key number '" + number + "'";
            return false;
        }
        // Both sizes are needed: HexBytes stops at the first character that is not a digit or
        // blank, so 32 digits followed by "zz" still make 16 bytes, and only the text length of 34
        // gives them away.
        if (key.size() != 16 || hex.size() != 32) {
            *why = "a master key is 32 hexadecimal digits";
            return false;
        }
        out->config.masterKeys[static_cast<int>(k)] = key;
    } else if (word == "at") {
        PadEvent e;
        // A failing Event can leave e half filled, so it joins the list only after success.
        if (!Event(*out, ScenarioRest(line, 1), &e, why)) return false;
        out->events.push_back(e);
    } else if (word == "after") {
        // after "TEXT" MS EVENT: the event waits for a screen showing TEXT.
        const std::string rest = ScenarioRest(line, 1);
        // close is the index of the closing quote, or 0 when the opening one is missing; 1 means
        // an empty text. In "passe o" 800 key 5 it is 8, so the text is the 7 characters from
        // index 1 and the event starts at index 9.
        const size_t close = rest.size() > 1 && rest[0] == '"' ? rest.find('"', 1) : 0;
        if (close == 0 || close == std::string::npos || close == 1) {
            *why = "after needs a screen text in double quotes";
            return false;
        }
        Scenario::ScreenEvent se;
        se.text = rest.substr(1, close - 1);
        if (!Event(*out, rest.substr(close + 1), &se.event, why)) return false;
        out->screenEvents.push_back(se);
    } else if (word == "swipe-card" || word == "chip-card") {
        // A named test card: "swipe-card NAME FIELDS", "chip-card NAME STATEMENT".
        std::string name;
        in >> name;
        const std::string rest = ScenarioRest(line, 2);
        if (name.empty() || rest.empty()) {
            *why = word + " needs a name and " + (word == "chip-card" ? "a statement" : "fields");
            return false;
        }
        const bool chip = word == "chip-card";
        // A scenario's swipe and chip cards share one set of names. Repeating a chip name appends
        // a line to its text, while a swipe card is complete after one statement and cannot be
        // repeated.
        for (NamedCard& card : out->testCards) {
            if (card.name != name) continue;
            if (card.chip != chip) {
                *why = "'" + name + "' is already a " + (card.chip ? "chip" : "swipe") + " card";
                return false;
            }
            if (!chip) {
                *why = "swipe card '" + name + "' is already defined";
                return false;
            }
            card.text += rest + "\n";
            return true;
        }
        NamedCard card;
        card.name = name;
        card.chip = chip;
        card.about = chip ? "a chip card of the scenario" : "a swipe card of the scenario";
        // Chip statements stay as text, to be parsed against whichever scenario is in force later.
        // Swipe fields are settled now, and may be the name of another card: "swipe-card gold
        // mag-credit" copies that card's fields.
        if (chip) {
            card.text = rest + "\n";
        } else if (!SwipeFields(*out, rest, &card.text, why)) {
            return false;
        }
        out->testCards.push_back(card);
    } else if (const CardKindStatement statement = CardKindStatementFor(word)) {
        // The kind's parser gets the whole line, first word included, unlike a CardBuilder, which
        // gets only the tail.
        return statement(line, out, why);
    } else {
        *why = "unknown statement '" + word + "'";
        return false;
    }
    return true;
}

}  // namespace

// Only the blank separates words here, hence the replacement of tabs in ScenarioParse. If the line
// has fewer words, i stops at its end and the result is empty.
std::string ScenarioRest(const std::string& line, int words) {
    size_t i = 0;
    for (int w = 0; w < words; ++w) {
        while (i < line.size() && line[i] == ' ') ++i;
        while (i < line.size() && line[i] != ' ') ++i;
    }
    while (i < line.size() && line[i] == ' ') ++i;
    return line.substr(i);
}

// Names go first, then a single character stands for itself: "cancel" gives 'D' and "7" gives '7',
// but a lower-case "a" gives 0.
char ScenarioKey(const std::string& name) {
    static const struct {
        const char* name;
        char key;
    } kNames[] = {{"confirm", '#'}, {"enter", '#'}, {"clear", '*'}, {"cancel", 'D'},
                  {"f1", 'A'},      {"f2", 'B'},    {"f3", 'C'}};
    for (const auto& n : kNames) {
        if (name == n.name) return n.key;
    }
    if (name.size() != 1) return 0;
    const char k = name[0];
    if ((k >= '0' && k <= '9') || k == '#' || k == '*' || (k >= 'A' && k <= 'D')) return k;
    return 0;
}

// Calls itself for the text of each named chip card. error may be null, but the why passed down to
// Statement must not be, so a local one is used.
bool ScenarioParse(const std::string& text, Scenario* out, std::string* error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // getline cuts at the line feed only; with CR LF line ends the CR would stick to the last
        // word and spoil "key 5".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        // '#' opens a comment only at the start of a line, since elsewhere it can be a key, as in
        // "at 100 key #".
        if (first == std::string::npos || line[first] == '#') continue;
        line = line.substr(first);
        for (char& ch : line) {
            if (ch == '\t') ch = ' ';
        }
        std::string why;
        if (!Statement(line, out, &why)) {
            if (error != nullptr) *error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    // The scenario's named chip cards must parse as cards of slot 0.
    for (const NamedCard& card : out->testCards) {
        if (!card.chip) continue;
        // A Scenario of its own keeps this trial from adding the card's statements to *out.
        Scenario alone;
        std::string why;
        if (!ScenarioParse(card.text, &alone, &why)) {
            if (error != nullptr) *error = "chip card " + card.name + ": " + why;
            return false;
        }
    }
    // A card described by statements must be buildable.
    for (int slot = 0; slot < 2; ++slot) {
        const Scenario::Card& card = out->cards[slot];
        std::string why;
        // The card built here is thrown away; only success counts. The check waits for the last
        // line because a later "card 0 atr" can still change the answer to reset.
        if (card.builder && !card.builder->build(HexBytes(card.atrHex), &why)) {
            if (error != nullptr) *error = "card " + std::to_string(slot) + ": " + why;
            return false;
        }
    }
    return true;
}

bool ScenarioLoad(const std::string& path, Scenario* out, std::string* error) {
    std::ifstream f(path);
    if (!f) {
        if (error != nullptr) *error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << f.rdbuf();
    return ScenarioParse(text.str(), out, error);
}

// Makes a new card at each call; slot must be 0 or 1. An entry in kinds goes before a builder, and
// a builder before the scripted table.
std::shared_ptr<BasicCard> ScenarioBuildCard(const Scenario& scenario, int slot) {
    const Scenario::Card& wanted = scenario.cards[slot];
    std::shared_ptr<BasicCard> card;
    if (scenario.kinds[slot]) {
        card = scenario.kinds[slot]->build(scenario);
    } else if (wanted.builder) {
        std::string why;
        card = wanted.builder->build(HexBytes(wanted.atrHex), &why);  // reported by the parse
    } else if (wanted.defined) {
        auto scripted = std::make_shared<ScriptedCard>(HexBytes(wanted.atrHex));
        for (const auto& [command, answer] : wanted.rows) scripted->on(command, answer);
        card = scripted;
    }
    // Set on the finished card, so it works alike for all three ways of building one.
    if (card && wanted.t0Procedure) card->procedure().t0Procedure = true;
    return card;
}

void ScenarioApplyCards(const Scenario& scenario, PinPadDevice& device) {
    for (int slot = 0; slot < 2; ++slot) {
        std::shared_ptr<BasicCard> card = ScenarioBuildCard(scenario, slot);
        // A slot without a card is skipped, so the device keeps what it had there.
        if (card) device.setCard(slot, card, scenario.cards[slot].inserted);
    }
}

void ScenarioApply(const Scenario& scenario, PinPadDevice& device, uint64_t offsetMs) {
    device.config() = scenario.config;
    device.faults() = scenario.faults;
    ScenarioApplyCards(scenario, device);
    // Taken by value, so that the shift leaves the scenario unchanged for another apply. With an
    // offset of 5000, "at 1500 key 5" is scheduled for 6500.
    for (PadEvent e : scenario.events) {
        e.atMs += offsetMs;
        device.schedule(e);
    }
    for (const Scenario::ScreenEvent& se : scenario.screenEvents) {
        // offsetMs is not added here, because the delay runs from a screen and not from the start.
        device.scheduleAfterScreen(se.text, se.event.atMs, se.event);
    }
}

}  // namespace sim

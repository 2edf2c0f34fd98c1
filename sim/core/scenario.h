// Scenario text of the simulated PIN pad: its settings, the customer's actions and line
// faults, one statement per line. Used by pinpad-sim (--scenario FILE) and by the serial
// driver library (TORNIKEL_SIM_SCENARIO).
//
//   # a comment; blank lines are ignored
//   id 0206061CHIPV2             identification text (the rest of the line)
//   speeds 19200,9600            speeds the pad answers at ("any": every speed)
//   refuse-speed-change          the pad stays at its speed
//   answer-delay 20              ms between a host frame and the pad's answer
//   no-mag-off-frame             no frame after the magnetic reader is switched off
//   refuse-master-key            master key selections are refused
//   master-key 3 0123..EF        master key 3 (0-9): 16 bytes of triple DES in hexadecimal
//   fault corrupt-lrc 2          line faults: corrupt-lrc, drop-byte, garble-byte,
//                                eot-answer, silent, nak-host; count or "always"
//   at 1500 key 5                a key: 0-9, #, *, A-D, or confirm, clear, cancel, f1-f3
//   at 2000 text 1234            a text typed and confirmed at a text entry (at a PIN
//                                entry: the digits, then confirm)
//   at 3000 timeout              the pad's own time-out ends the wait in progress
//   at 4000 swipe T2|T1|00|00|   a card swipe; '|' stands for the field separator FS
//   card 0 atr 3B6500009C11010103  a scripted card in slot 0 (1: security module)
//   card 0 on 00A40400* 6F00..9000  a row of its table: command (prefix with '*') and answer
//   card 0 t0-procedure          it answers with 61 xx / 6C xx procedure answers
//   card 0 out                   the slot starts empty
//   card 0 emv app A0000000041010  a card kind with statements of its own (sim/cards/,
//                                documented in sim/README.md): "card S KIND ..."
//   at 5000 insert 0             the card goes into slot 0; "remove 0" takes it out
//   sam class01 / purse ...      cards of the kinds in sim/cards/ (see sim/README.md)
//   after "passe o" 800 swipe ..  an event 800 ms after the next screen showing the text
//                                "passe o" on one of its lines (any event of "at")
//   at 4000 swipe mag-credit     a swipe of a named test card (core/test_cards.h)
//   swipe-card gold T2|T1|00|00|  a named swipe card of this scenario
//   chip-card rich purse balance 90000  a statement about the named chip card "rich"
//
// Times are ms from the moment the host first opens the line. A key or text that finds no
// wait of the pad running (and, for keys, no key-buffer mode) is held for the next wait; so is
// a time-out. An "after" event waits for its screen: each showing of a screen starts the first
// waiting "after" event whose text it shows, so two of them with one text wait for two showings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/pad_config.h"

namespace sim {

class BasicCard;
class PinPadDevice;

// A kind of card described by statements of its own ("card 0 emv ..."); the kinds live in
// sim/cards/. ScenarioApply builds a fresh card from the description at every apply.
class CardBuilder {
   public:
    virtual ~CardBuilder() = default;
    // One statement: the words after the kind. False with `why` when it is wrong.
    virtual bool statement(const std::string& text, std::string* why) = 0;
    // The card with this answer to reset; null with `why` when the description cannot be built.
    virtual std::shared_ptr<BasicCard> build(const std::vector<uint8_t>& atr,
                                             std::string* why) const = 0;
};

// A test card picked by name (core/test_cards.h).
struct NamedCard {
    std::string name;
    std::string about;  // one line for lists and help
    // Swipe cards: the swipe fields ('|' already replaced by FS). Chip cards: scenario
    // statements about slot 0, one a line.
    std::string text;
    bool chip = false;
};

struct Scenario {
    PadConfig config;
    LineFaults faults;
    std::vector<PadEvent> events;
    // Events that wait for a screen (event.atMs: the delay after the screen).
    struct ScreenEvent {
        std::string text;
        PadEvent event;
    };
    std::vector<ScreenEvent> screenEvents;
    struct Card {
        bool defined = false;
        bool inserted = true;
        bool t0Procedure = false;
        std::string atrHex = "3B6500009C11010103";
        std::vector<std::pair<std::string, std::string>> rows;  // command hex, answer hex
        std::string kind;                      // a card kind of sim/cards/ ("emv"), or empty
        std::shared_ptr<CardBuilder> builder;  // its description
    };
    Card cards[2];
    // A card of one of the kinds in sim/cards/ (security modules, purse cards, ...) in a slot,
    // as its statements describe it; ScenarioApply builds it (the slot's "card S out" and
    // "card S t0-procedure" apply to it too). Each kind parses the statements that begin with
    // its word (cards/card_kinds.h).
    struct CardKind {
        virtual ~CardKind() = default;
        virtual std::shared_ptr<BasicCard> build(const Scenario& scenario) const = 0;
    };
    std::shared_ptr<CardKind> kinds[2];
    // Test cards named by the scenario ("swipe-card", "chip-card"), in the order given.
    std::vector<NamedCard> testCards;
};

// Parses scenario text into `out` (statements add to what is there). Returns false with a
// message ("line 3: unknown key 'Q'") at the first bad line.
bool ScenarioParse(const std::string& text, Scenario* out, std::string* error);
// Reads and parses a scenario file.
bool ScenarioLoad(const std::string& path, Scenario* out, std::string* error);
// Gives the device the settings and faults, and schedules the events `offsetMs` later.
void ScenarioApply(const Scenario& scenario, PinPadDevice& device, uint64_t offsetMs);
// The rest of a statement after its first `words` words, leading blanks removed.
std::string ScenarioRest(const std::string& line, int words);
// Only the cards of the scenario into the device's slots.
void ScenarioApplyCards(const Scenario& scenario, PinPadDevice& device);
// The card the scenario describes for a slot (null when none, or when it cannot be built).
std::shared_ptr<BasicCard> ScenarioBuildCard(const Scenario& scenario, int slot);
// The key character of a key name ("5", "#", "confirm", "f2"), or 0 when unknown.
char ScenarioKey(const std::string& name);

}  // namespace sim

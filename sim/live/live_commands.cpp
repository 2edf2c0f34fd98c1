/*
 * Turns one line from the customer into actions on the simulated pad and a reply to show. The
 * first word picks the branch, and a branch checks its arguments before it changes the pad, so a
 * refused line leaves the pad as it was. Nothing is kept between calls, which lets the main loop
 * run accepted lines again on the new pad it makes when the host first opens the line.
 */
#include "live/live_commands.h"

#include <sstream>

#include "core/pad_screen.h"
#include "core/test_cards.h"
#include "core/virtual_card.h"

namespace sim {
namespace {

LiveResult Failed(const std::string& why) {
    LiveResult r;
    r.ok = false;
    r.reply = "error: " + why;
    return r;
}

LiveResult Done(const std::string& what) {
    LiveResult r;
    r.reply = "ok: " + what;
    return r;
}

std::string CardList(const Scenario& scenario) {
    std::string out;
    for (const NamedCard& card : ScenarioTestCards(scenario)) {
        if (!out.empty()) out += "\n";
        // Both prefixes are six characters wide, so the card names line up in one column.
        out += std::string(card.chip ? "chip  " : "swipe ") + card.name + " - " + card.about;
    }
    return out;
}

// Takes exactly "0" or "1"; a missing word arrives empty and fails too, with *slot left alone.
bool ParseSlot(const std::string& word, int* slot) {
    if (word != "0" && word != "1") return false;
    *slot = word[0] - '0';
    return true;
}

}  // namespace

std::string LiveHelp() {
    return "key K...        keys: 0-9 # * A-D, or confirm clear cancel f1 f2 f3\n"
           "text TEXT       a text typed and confirmed (at a PIN entry: the digits)\n"
           "swipe CARD      a swipe of a named card (see cards), or raw fields T2|T1|00|00|\n"
           "insert 0 CARD   a named chip card into slot 0\n"
           "insert S        the card the slot last held (at first the scenario's) back in\n"
           "remove S        the card of slot S (0 customer, 1 module) taken out\n"
           "timeout         the pad's own time-out ends its wait\n"
           "cards           the named test cards\n"
           "screen          the display now\n"
           "quit            stops the simulator";
}

std::string LiveScreenFrame(const std::string& line1, const std::string& line2) {
    const std::string edge = "+" + std::string(PadScreen::kWidth, '-') + "+";
    auto row = [](std::string text) {
        // Pads a short line with spaces and cuts a long one, so both rows always match the edge.
        text.resize(PadScreen::kWidth, ' ');
        for (char& ch : text) {
            // A control byte such as a line feed would break the frame. The cast keeps bytes from
            // 0x80 up from counting as negative, and so being blanked, where char is signed.
            if (static_cast<unsigned char>(ch) < 0x20) ch = ' ';
        }
        return "|" + text + "|";
    };
    return edge + "\n" + row(line1) + "\n" + row(line2) + "\n" + edge;
}

LiveResult LiveCommand(PinPadDevice& pad, const Scenario& scenario, uint64_t now,
                       const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word.empty()) return Done("nothing to do");
    if (word == "key") {
        std::string name, keys;
        // Collects all the keys before the first press: "key 1 x" fails at x without pressing 1.
        // "key 1 2 confirm" at now = 1000 presses at 1000, 1050 and 1100 ms.
        while (in >> name) {
            const char key = ScenarioKey(name);
            if (key == 0) return Failed("unknown key '" + name + "'");
            keys += key;
        }
        if (keys.empty()) return Failed("key needs a key name");
        // One key after the other, a little apart, as fingers press them.
        for (size_t i = 0; i < keys.size(); ++i) pad.pressKey(now + 50 * i, keys[i]);
        return Done("key " + ScenarioRest(line, 1));
    }
    if (word == "text") {
        const std::string text = ScenarioRest(line, 1);
        if (text.empty()) return Failed("text needs a text");
        pad.typeText(now, text);
        // The reply does not repeat the text, which at a PIN entry is the digits.
        return Done("text typed");
    }
    if (word == "swipe") {
        std::string fields, why;
        const std::string card = ScenarioRest(line, 1);
        if (card.empty()) return Failed("swipe needs a card name or fields");
        if (!SwipeFields(scenario, card, &fields, &why)) return Failed(why);
        pad.swipe(now, fields);
        // A '|' marks raw fields, which the reply does not repeat; a card name is shown as given.
        return Done("swiped " + (card.find('|') == std::string::npos ? card : "the fields"));
    }
    if (word == "insert" || word == "remove") {
        std::string slotWord, name;
        in >> slotWord >> name;
        int slot = 0;
        if (!ParseSlot(slotWord, &slot)) return Failed(word + " needs slot 0 or 1");
        if (word == "remove") {
            pad.removeCard(now, slot);
            return Done("card " + slotWord + " removed");
        }
        if (!name.empty()) {
            if (slot != 0) return Failed("named chip cards go into slot 0");
            std::string why;
            // Built before setCard, so an unknown name leaves the slot's present card in place.
            std::shared_ptr<VirtualCard> card = BuildChipCard(scenario, name, &why);
            if (!card) return Failed(why);
            pad.setCard(0, card, false);
        } else if (!pad.holdsCard(slot)) {
            return Failed("slot " + slotWord + " has no card; name one (see cards)");
        }
        // Named and held cards both go in here: "insert 0 emv-credit" has just put its card into
        // the slot with setCard, while "insert 1" relies on the card the slot still holds.
        pad.insertCard(now, slot);
        return Done("card " + (name.empty() ? std::string("of slot ") + slotWord : name) +
                    " inserted");
    }
    if (word == "timeout") {
        pad.padTimeout(now);
        return Done("time-out");
    }
    if (word == "cards") {
        // Filled in directly rather than through Done(), so the list comes without the "ok: "
        // prefix; screen and help do the same.
        LiveResult r;
        r.reply = CardList(scenario);
        return r;
    }
    if (word == "screen") {
        LiveResult r;
        r.reply = LiveScreenFrame(pad.screen().line(0), pad.screen().line(1));
        return r;
    }
    if (word == "help") {
        LiveResult r;
        r.reply = LiveHelp();
        return r;
    }
    if (word == "quit" || word == "exit") {
        LiveResult r = Done("bye");
        // Only sets a flag: the main loop still answers this command and the others waiting before
        // it stops.
        r.quit = true;
        return r;
    }
    return Failed("unknown command '" + word + "' (help lists them)");
}

}  // namespace sim

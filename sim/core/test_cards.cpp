/*
 * Supplies test cards by name, from a fixed built-in list and from those a scenario defines, which
 * take precedence. FindTestCard is the lookup the other functions rest on. SwipeFields turns its
 * result into the fields of a swipe, while BuildChipCard parses a chip card's text as statements
 * about slot 0 and has ScenarioBuildCard make the card. Scenario parsing calls SwipeFields in
 * turn, so parsing and lookup depend on each other.
 */
#include "core/test_cards.h"

#include "core/frame_codec.h"
#include "core/virtual_card.h"

namespace sim {
namespace {

const std::string kFsText(1, static_cast<char>(kFs));

// Track 2 FS track 1 FS status 2 FS status 1 FS; status "00": both tracks read well.
std::string Fields(const std::string& track2, const std::string& track1,
                   const std::string& status2 = "00", const std::string& status1 = "00") {
    // FS closes every field, the last included, the same form SwipeFields makes of "T2|T1|00|00|".
    return track2 + kFsText + track1 + kFsText + status2 + kFsText + status1 + kFsText;
}

NamedCard Swipe(const char* name, const char* about, std::string fields) {
    // The values follow the member order of NamedCard, so a change of that order must be carried
    // over here and in Chip.
    return {name, about, std::move(fields), false};
}

NamedCard Chip(const char* name, const char* about, const char* statements) {
    return {name, about, statements, true};
}

// Swipe cards stand first, as the header promises. The tracks are shared, so mag-no-track1 and
// mag-bad-track2 differ from mag-credit only in the field they are about.
std::vector<NamedCard> MakeBuiltIn() {
    const std::string credit2 = TestTrack2("4761739001010010", "3012", "101");
    const std::string credit1 = TestTrack1("4761739001010010", "SILVA/JOAO", "3012", "101");
    const std::string chip2 = TestTrack2("4761739001010028", "3012", "201");
    const std::string chip1 = TestTrack1("4761739001010028", "SOUZA/MARIA", "3012", "201");
    const std::string other2 = TestTrack2("5067210000000012", "3012", "101");
    const std::string other1 = TestTrack1("5067210000000012", "CARTAO TESTE/MAG", "3012", "101");
    return {
        Swipe("mag-credit", "magnetic card 4761 7390 0101 0010, service code 101: read",
              Fields(credit2, credit1)),
        Swipe("mag-chip",
              "magnetic stripe of a chip card (service code 201): refused, \"Insira o cartao\"",
              Fields(chip2, chip1)),
        Swipe("mag-other", "magnetic card 5067 2100 0000 0012 outside the BIN ranges",
              Fields(other2, other1)),
        Swipe("mag-no-track1", "mag-credit without track 1 (an empty field)", Fields(credit2, "")),
        Swipe("mag-bad-track2", "mag-credit whose track 2 was misread (status 01)",
              Fields(credit2, credit1, "01", "00")),
        Chip("emv-credit",
             "EMV card, one credit application A0000000041010 (PAN 5067210000000012, PIN 1234)",
             "card 0 emv app A0000000041010\ncard 0 emv label CREDITO\ncard 0 emv pin 1234\n"),
        Chip("emv-two-apps", "EMV card with a credit and a debit application (PIN 1234)",
             "card 0 emv app A0000000041010\ncard 0 emv label CREDITO\n"
             "card 0 emv priority 2 confirm\ncard 0 emv issuer-key issuer-640\n"
             "card 0 emv app A0000000043060\ncard 0 emv label DEBITO\ncard 0 emv priority 1\n"
             "card 0 emv pan 5067210000000020\ncard 0 emv issuer-key issuer-640\n"
             "card 0 emv pin 1234\n"),
        Chip("purse", "purse card proper, balance 100.00, PIN 1234 (needs a sam statement)",
             "purse\n"),
        Chip("chip-purse", "chip purse card with two EMV applications (needs a sam statement)",
             "chip-purse\nchip-purse emv A0000000041010 2 MASTERCARD\n"),
        Chip("scripted", "a card that answers its reset and 6D00 to every command",
             "card 0 atr 3B6500009C11010103\n"),
    };
}

}  // namespace

// Joins the parts as given. With a 16-digit PAN, a 4-digit expiry and a 3-digit service code the
// text has 16 + 1 + 4 + 3 + 13 = 37 characters.
std::string TestTrack2(const std::string& pan, const std::string& expiry,
                       const std::string& service) {
    return pan + "=" + expiry + service + "0000012300000";
}

std::string TestTrack1(const std::string& pan, const std::string& name, const std::string& expiry,
                       const std::string& service) {
    return "B" + pan + "^" + name + "^" + expiry + service + "0000012300000";
}

const std::vector<NamedCard>& BuiltInTestCards() {
    // Built at the first call and kept until the program ends, so pointers to these cards stay
    // valid and can be compared.
    static const std::vector<NamedCard> cards = MakeBuiltIn();
    return cards;
}

std::vector<NamedCard> ScenarioTestCards(const Scenario& scenario) {
    std::vector<NamedCard> cards = scenario.testCards;
    for (const NamedCard& card : BuiltInTestCards()) {
        // Compares addresses: when the scenario has its own card of this name and sort, the lookup
        // returns that one, and the built-in card it hides is left out.
        if (FindTestCard(scenario, card.name, card.chip) == &card) cards.push_back(card);
    }
    return cards;
}

// The sort is part of the key, so a swipe card called "purse" does not hide the chip card "purse".
// A result from the scenario points into its testCards and is valid only until that vector
// changes.
const NamedCard* FindTestCard(const Scenario& scenario, const std::string& name, bool chip) {
    for (const NamedCard& card : scenario.testCards) {
        if (card.name == name && card.chip == chip) return &card;
    }
    for (const NamedCard& card : BuiltInTestCards()) {
        if (card.name == name && card.chip == chip) return &card;
    }
    return nullptr;
}

bool SwipeFields(const Scenario& scenario, const std::string& nameOrFields, std::string* fields,
                 std::string* why) {
    // One '|' is enough to make the text raw fields, so a card whose name holds a '|' cannot be
    // found by name.
    if (nameOrFields.find('|') != std::string::npos) {
        *fields = nameOrFields;
        for (char& ch : *fields) {
            if (ch == '|') ch = static_cast<char>(kFs);
        }
        return true;
    }
    const NamedCard* card = FindTestCard(scenario, nameOrFields, false);
    if (card == nullptr) {
        *why = "no swipe card named '" + nameOrFields + "' (fields are separated by '|')";
        return false;
    }
    *fields = card->text;
    return true;
}

std::shared_ptr<VirtualCard> BuildChipCard(const Scenario& scenario, const std::string& name,
                                           std::string* why) {
    const NamedCard* named = FindTestCard(scenario, name, true);
    if (named == nullptr) {
        *why = "no chip card named '" + name + "'";
        return nullptr;
    }
    // The scenario with slot 0 described afresh by the card's statements.
    Scenario withCard = scenario;
    // Copying a Scenario copies the pointers to its builders, not the builders. Without a fresh
    // slot the card's statements would go into the original's description.
    withCard.cards[0] = Scenario::Card{};
    // Drops only the copy's pointer. Left in place, it would win over a builder in
    // ScenarioBuildCard.
    withCard.kinds[0].reset();
    if (!ScenarioParse(named->text, &withCard, why)) return nullptr;
    std::shared_ptr<BasicCard> card = ScenarioBuildCard(withCard, 0);
    // ScenarioBuildCard gives no reason with its null, so the message is made here.
    if (!card) *why = "chip card '" + name + "' cannot be built";
    return card;
}

}  // namespace sim

// What the two simulated security modules share: their faults, the "sam" statements that
// describe them and the building of the module of a scenario.
#include "cards/card_bytes.h"
#include "cards/card_kinds.h"
#include "cards/sam.h"
#include "cards/statement_words.h"

namespace sim {
// Turns "sam" statements into a SamSpec in slot 1 of the scenario, builds the module of the chosen
// kind from it, and runs the checks both kinds need before their own command code. The built card
// keeps its own copy of the spec and consults its faults at each reset and command. A command
// passes the faults, the parse and the class check in respond before the kind's command method
// sees it.
SamCard::SamCard(std::vector<uint8_t> atr, const SamSpec& spec)
    : BasicCard(std::move(atr)), spec_(spec) {}

std::vector<uint8_t> SamCard::powerOn() {
    std::vector<uint8_t> atr = BasicCard::powerOn();
    if (!spec_.faults.silent) return atr;
    // The base power-on has already run, so it is undone here; the empty answer then stands for a
    // module that gave no reset.
    BasicCard::powerOff();
    return {};
}

std::vector<uint8_t> SamCard::respond(const Apdu& apdu) {
    if (spec_.faults.silent || spec_.faults.mute) return {};
    Iso7816Card::Command c;
    if (!Iso7816Card::Parse(apdu, &c)) return WithSw({}, SW_WRONG_LENGTH);
    // Tested before the class byte, so a refusal also answers commands of a foreign class.
    // Malformed commands have already got the wrong-length status.
    if (spec_.faults.refuseSw && (!spec_.faults.refuseIns || *spec_.faults.refuseIns == c.ins)) {
        return WithSw({}, *spec_.faults.refuseSw);
    }
    if (c.cla != cla()) return WithSw({}, SW_CLA_UNKNOWN);
    Iso7816Card::Response r = command(c);
    return WithSw(r.data, r.sw);
}

uint16_t SamCard::Verify(const std::optional<keys::Key>& current,
                         const std::vector<uint8_t>& dataAndCryptogram, const keys::Block& iv,
                         uint16_t refusal) {
    if (dataAndCryptogram.size() < 8) return SW_WRONG_LENGTH;
    if (!current) return 0x6985;
    // The length check above keeps this subtraction from wrapping. With 12 bytes, n is 4: bytes
    // 0-3 are the data and 4-11 the cryptogram; with exactly 8 the data is empty.
    const size_t n = dataAndCryptogram.size() - 8;
    return keys::MacMatches(*current, dataAndCryptogram.data(), n, iv, dataAndCryptogram.data() + n)
               ? static_cast<uint16_t>(SW_OK)
               : refusal;
}

const SamSpec* SamSpec::Of(const Scenario& scenario) {
    // The cast also gives null when slot 1 holds another kind of card.
    return dynamic_cast<const SamSpec*>(scenario.kinds[1].get());
}

std::shared_ptr<BasicCard> SamSpec::build(const Scenario&) const {
    if (kind == keys::SamKind::Class01) return std::make_shared<Class01Sam>(*this);
    return std::make_shared<IsoSam>(*this);
}

bool SamStatement(const std::string& line, Scenario* scenario, std::string* why) {
    const std::vector<std::string> words = StatementWords(line);
    SamSpec* spec = CardKindIn<SamSpec>(scenario, 1, why);
    if (spec == nullptr) return false;
    const std::string what = words.size() > 1 ? words[1] : "";
    if (what == "class01" && words.size() == 2) {
        spec->kind = keys::SamKind::Class01;
    } else if (what == "interindustry" && words.size() == 2) {
        spec->kind = keys::SamKind::Interindustry;
    } else if (what == "atr" && words.size() == 3) {
        if (!HexData(words[2], &spec->atr)) {
            *why = "bad answer to reset '" + words[2] + "'";
            return false;
        }
    } else if (what == "fault" && words.size() == 3 && words[2] == "silent") {
        spec->faults.silent = true;
    } else if (what == "fault" && words.size() == 3 && words[2] == "mute") {
        spec->faults.mute = true;
    } else if (what == "fault" && (words.size() == 4 || words.size() == 5) &&
               words[2] == "refuse") {
        unsigned sw, ins = 0;
        if (!HexNumber(words[3], 4, &sw) || (words.size() == 5 && !HexNumber(words[4], 2, &ins))) {
            *why =
                "sam fault refuse needs a status word (4 hexadecimal digits) and maybe an "
                "instruction byte";
            return false;
        }
        // "sam fault refuse 6985 82" answers 69 85 to instruction 82 only; without the 82,
        // refuseIns is not touched.
        spec->faults.refuseSw = static_cast<uint16_t>(sw);
        if (words.size() == 5) spec->faults.refuseIns = static_cast<uint8_t>(ins);
    } else {
        // The statements of one kind of module.
        why->clear();
        // Both parsers are tried whatever the spec's kind, so statement order is free. An empty
        // *why after false means the word was not recognised, hence the clearing above; text left
        // there would end the search early.
        if (Class01SamStatement(words, spec, why)) return true;
        if (!why->empty()) return false;
        if (IsoSamStatement(words, spec, why)) return true;
        if (why->empty()) *why = "unknown sam statement '" + line + "'";
        return false;
    }
    return true;
}

}  // namespace sim

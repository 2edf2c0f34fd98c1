// The simulated chip card with a chip purse application.
//
//   SELECT by name (P2 00 first, 02 next occurrence): "1PAY.SYS.DDF01" (directory in SFI 1 of
//     the directory, one record listing every application), the purse application, the EMV
//     applications.
//   In the purse application:
//     GET DATA 01 18 / 01 28: E5 (C4 balance, 5F24 expiry); 00 CF: the counter (3 bytes);
//       01 08: CA 01 and the number of log records
//     READ RECORD SFI 4 record 1: 5F25 effective date, 5F20 name (not in a template);
//       SFI 1 record n: the log records (oldest first)
//     INTERNAL AUTHENTICATE 00 88 00 P2 (8 or 11 bytes): 80 08 and the cryptogram over the
//       header, the counter plus one, (class-01 module: the challenge,) and the values of the
//       tags of the authentication list; the counter is raised by one
//     APPEND RECORD A4 DC 00 (SFI*8+3) (n+8) data MAC: the debit (SFI 5 for a class-01 module,
//       3 for an interindustry one), its MAC over the header, the counter plus one and the data;
//       answers 2 bytes (the new sequence number) and 8 bytes of proof. Amount above the
//       balance 96 02, a balance after the debit that does not match 96 03, a wrong MAC 69 88
//   Other commands: the scripted rows, else 6D 00.
#include "cards/chip_purse_card.h"

#include <algorithm>

#include "cards/card_bytes.h"
#include "cards/card_kinds.h"
#include "cards/sam.h"
#include "cards/statement_words.h"

namespace sim {
namespace {

const std::string kPseName = "1PAY.SYS.DDF01";

// Big-endian, keeping the low bytes of v: Number(0x0156, 2) gives 01 56 and Number(5, 3) gives 00
// 00 05. Anything above the requested width is dropped, and more than four bytes would shift past
// the width of v.
std::vector<uint8_t> Number(uint32_t v, size_t bytes) {
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i) out[bytes - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
    return out;
}

// The inverse of Number for up to four bytes: 00 00 01 2C gives 300.
uint32_t ToNumber(const uint8_t* p, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

std::vector<uint8_t> Text(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace

// Takes the module kind and the keys from the scenario's SAM statements, so that card and module
// work from the same key set. Without a SAM the card falls back to a class-01 module with default
// keys.
std::shared_ptr<BasicCard> ChipPurseCardSpec::build(const Scenario& scenario) const {
    const SamSpec* sam = SamSpec::Of(scenario);
    // The second identification byte goes into the key derivation; 0x44 stands in when there is no
    // SAM or its identification is shorter than two bytes.
    const uint8_t reference =
        sam != nullptr && sam->identification.size() >= 2 ? sam->identification[1] : 0x44;
    auto card = std::make_shared<ChipPurseCard>(*this, sam ? sam->kind : keys::SamKind::Class01,
                                                sam ? sam->keys : keys::SamKeys{}, reference);
    return card;
}

// Derives two keys from the card number and application id, number 0 for authentication and number
// 2 for debits. Balance, counter, sequence number and log start from the spec and then change as
// commands run, so answers must use these members and not the spec's starting values.
ChipPurseCard::ChipPurseCard(const ChipPurseCardSpec& spec, keys::SamKind kind,
                             const keys::SamKeys& keys, uint8_t isoAuthReference)
    : BasicCard(spec.atr),
      spec_(spec),
      kind_(kind),
      authKey_(keys::ChipPurseKey(keys, kind, 0, spec.number, spec.appId, isoAuthReference)),
      debitKey_(keys::ChipPurseKey(keys, kind, 2, spec.number, spec.appId, isoAuthReference)),
      balance_(spec.balance),
      counter_(spec.counter),
      sequence_(spec.sequence),
      log_(spec.log) {
    // The order matters: SELECT searches this list from the front, and purseSelectionAnswer
    // expects the purse at index 1 behind the directory, or at index 0 without one.
    if (spec_.pse) dfs_.push_back({Text(kPseName), Df::Kind::Pse});
    dfs_.push_back({spec_.aid, Df::Kind::Purse});
    for (size_t i = 0; i < spec_.emvApps.size(); ++i) {
        // The index i leads back to the label and priority in spec_.emvApps.
        dfs_.push_back({spec_.emvApps[i].aid, Df::Kind::Emv, i});
    }
    for (const auto& [command, answer] : spec_.rows) scripted_.on(command, answer);
}

// Builds 6F { 84 name, A5 { details } } from the inside out, because PutTlv needs a finished value
// to write its length.
std::vector<uint8_t> ChipPurseCard::fci(const Df& df) const {
    std::vector<uint8_t> inner, proprietary, out;
    PutTlv(&inner, {0x84}, df.name);
    if (df.kind == Df::Kind::Pse) {
        // The directory's SFI, 1, which is the one readRecord accepts while the directory is
        // selected.
        PutTlv(&proprietary, {0x88}, {0x01});
    } else if (df.kind == Df::Kind::Purse) {
        PutTlv(&proprietary, {0x50}, Text(spec_.label));
        PutTlv(&proprietary, {0x87}, {spec_.priority});
        std::vector<uint8_t> discretionary;
        PutTlv(&discretionary, {0xDF, 0x5D}, spec_.number);
        PutTlv(&proprietary, {0xBF, 0x0C}, discretionary);
    } else {
        const ChipPurseCardSpec::EmvApp& app = spec_.emvApps[df.emv];
        PutTlv(&proprietary, {0x50}, Text(app.label));
        PutTlv(&proprietary, {0x87}, {app.priority});
    }
    PutTlv(&inner, {0xA5}, proprietary);
    PutTlv(&out, {0x6F}, inner);
    return out;
}

// The purse's FCI followed by an E6 template, which stands after the 6F object and not inside it.
// Balance and sequence number are the current ones, so selecting again after a debit shows the new
// values.
std::vector<uint8_t> ChipPurseCard::purseSelectionAnswer() const {
    std::vector<uint8_t> out = fci(dfs_[spec_.pse ? 1 : 0]);
    std::vector<uint8_t> e6, e5;
    PutTlv(&e6, {0x9F, 0x42}, Number(spec_.currency, 2));
    PutTlv(&e6, {0x9F, 0x44}, {spec_.exponent});
    PutTlv(&e6, {0xC3}, Number(balance_, 4));
    PutTlv(&e6, {0x5F, 0x32}, Number(sequence_, 2));
    PutTlv(&e6, {0xDF, 0x09}, spec_.authList);
    PutTlv(&e5, {0x5F, 0x24}, HexBytes(spec_.expiry));
    PutTlv(&e6, {0xE5}, e5);
    PutTlv(&out, {0xE6}, e6);
    return out;
}

// The value of a purse object as the card gave it (empty: not one of its objects).
std::vector<uint8_t> ChipPurseCard::tagValue(uint16_t tag) const {
    // A two-byte tag is looked up as one number, DF 5D as 0xDF5D. The encodings must stay equal to
    // those in purseSelectionAnswer and readRecord, since a terminal can rebuild the cryptogram
    // input only from the values it has read.
    switch (tag) {
        case 0x84:
            return spec_.aid;
        case 0xDF5D:
            return spec_.number;
        case 0x9F42:
            return Number(spec_.currency, 2);
        case 0x9F44:
            return {spec_.exponent};
        case 0xC3:
            return Number(balance_, 4);
        case 0x5F32:
            return Number(sequence_, 2);
        case 0xDF09:
            return spec_.authList;
        case 0x5F24:
            return HexBytes(spec_.expiry);
        case 0x5F25:
            // Without a holder record readRecord refuses SFI 4, so neither of its two values may
            // enter the cryptogram.
            return spec_.holderRecord ? HexBytes(spec_.effective) : std::vector<uint8_t>{};
        case 0x5F20:
            return spec_.holderRecord ? Text(spec_.name) : std::vector<uint8_t>{};
        default:
            return {};
    }
}

ChipPurseCard::Response ChipPurseCard::select(const Iso7816Card::Command& c) {
    if (c.p1 != 0x04 || c.data.empty()) return {{}, 0x6A86};
    // The low two bits of P2 choose the occurrence: 00 the first, 02 the next.
    const bool next = (c.p2 & 0x03) == 0x02;
    // The next occurrence is sought behind the selected application: with index 1 selected the
    // search starts at 2. With nothing selected it starts at the front.
    const size_t from = next && current_ >= 0 ? static_cast<size_t>(current_) + 1 : 0;
    for (size_t i = from; i < dfs_.size(); ++i) {
        const Df& df = dfs_[i];
        // The name in the command may be just the beginning of an application's name, so several
        // applications can match and be stepped through with P2 02. A name longer than the
        // application's does not match.
        if (c.data.size() <= df.name.size() &&
            std::equal(c.data.begin(), c.data.end(), df.name.begin())) {
            current_ = static_cast<int>(i);
            return {df.kind == Df::Kind::Purse ? purseSelectionAnswer() : fci(df), SW_OK};
        }
    }
    // current_ is left alone, so after a failed SELECT the earlier application stays selected.
    return {{}, SW_NOT_FOUND};
}

ChipPurseCard::Response ChipPurseCard::getData(const Iso7816Card::Command& c) const {
    const uint16_t p1p2 = static_cast<uint16_t>(c.p1 << 8 | c.p2);
    std::vector<uint8_t> out;
    if (p1p2 == 0x0118 || p1p2 == 0x0128) {
        std::vector<uint8_t> e5;
        PutTlv(&e5, {0xC4}, Number(balance_, 4));
        PutTlv(&e5, {0x5F, 0x24}, HexBytes(spec_.expiry));
        PutTlv(&out, {0xE5}, e5);
    } else if (p1p2 == 0x00CF) {
        // The counter as it stands; the next cryptogram or debit MAC uses one more. If this gives
        // 00 00 05, they are computed over 00 00 06.
        out = Number(counter_, 3);
    } else if (p1p2 == 0x0108) {
        PutTlv(&out, {0xCA}, {static_cast<uint8_t>(log_.size())});
    } else {
        return {{}, 0x6A88};
    }
    return {out, SW_OK};
}

ChipPurseCard::Response ChipPurseCard::readRecord(const Iso7816Card::Command& c) const {
    // P2 carries the SFI in its upper five bits and must end in binary 100, which means that P1 is
    // a record number: 0x0C is SFI 1 and 0x24 is SFI 4.
    const uint8_t sfi = c.p2 >> 3;
    if ((c.p2 & 0x07) != 0x04) return {{}, SW_WRONG_P1P2};
    // Needs a selected application, as current_ is used as an index without a check; respond calls
    // this just for the directory or the purse.
    if (dfs_[static_cast<size_t>(current_)].kind == Df::Kind::Pse) {
        if (sfi != 1 || c.p1 != 1) return {{}, SW_RECORD_NOT_FOUND};
        std::vector<uint8_t> entries;
        for (const Df& df : dfs_) {
            // The directory does not list itself.
            if (df.kind == Df::Kind::Pse) continue;
            std::vector<uint8_t> entry;
            PutTlv(&entry, {0x4F}, df.name);
            const bool purse = df.kind == Df::Kind::Purse;
            PutTlv(&entry, {0x50}, Text(purse ? spec_.label : spec_.emvApps[df.emv].label));
            PutTlv(&entry, {0x87}, {purse ? spec_.priority : spec_.emvApps[df.emv].priority});
            PutTlv(&entries, {0x61}, entry);
        }
        std::vector<uint8_t> record;
        PutTlv(&record, {0x70}, entries);
        return {record, SW_OK};
    }
    if (sfi == 4) {
        if (c.p1 != 1 || !spec_.holderRecord) return {{}, SW_RECORD_NOT_FOUND};
        std::vector<uint8_t> record;
        PutTlv(&record, {0x5F, 0x25}, HexBytes(spec_.effective));
        PutTlv(&record, {0x5F, 0x20}, Text(spec_.name));
        return {record, SW_OK};
    }
    if (sfi == 1) {
        // Records count from 1, so P1 0 has to be refused before the subtraction below, where it
        // would wrap to a huge index.
        if (c.p1 == 0 || c.p1 > log_.size()) return {{}, SW_RECORD_NOT_FOUND};
        return {log_[c.p1 - 1u], SW_OK};
    }
    return {{}, SW_NOT_FOUND};
}

// Computes the cryptogram over the state before the command, apart from the counter, which goes in
// already raised by one.
ChipPurseCard::Response ChipPurseCard::internalAuthenticate(const Iso7816Card::Command& c) {
    if (c.data.size() != 8 && c.data.size() != 11) return {{}, SW_WRONG_LENGTH};
    // The header as sent, the counter plus one, the challenge (class-01), the listed values.
    std::vector<uint8_t> data = {c.cla, c.ins, c.p1, c.p2, static_cast<uint8_t>(c.data.size())};
    const std::vector<uint8_t> next = Number(counter_ + 1, 3);
    data.insert(data.end(), next.begin(), next.end());
    // For a class-01 module the first eight bytes are part of the MAC input, even when eleven were
    // sent. For the other kind the challenge reaches the computation just through the last
    // argument of the MAC call.
    if (kind_ == keys::SamKind::Class01)
        data.insert(data.end(), c.data.begin(), c.data.begin() + 8);
    // Starts at 1 because the first byte of the list is not read as a tag.
    for (size_t i = 1; i < spec_.authList.size(); ++i) {
        uint16_t tag = spec_.authList[i];
        // Low five bits all set mean that a second tag byte follows: 9F 42 becomes 0x9F42, while
        // C3 stands alone. A tag the card does not know adds no bytes.
        if ((tag & 0x1F) == 0x1F && i + 1 < spec_.authList.size()) {
            tag = static_cast<uint16_t>(tag << 8 | spec_.authList[++i]);
        }
        const std::vector<uint8_t> value = tagValue(tag);
        data.insert(data.end(), value.begin(), value.end());
    }
    keys::Block cryptogram =
        keys::ChipPurseAuthenticationMac(authKey_, kind_, data, keys::ToBlock(c.data));
    // Flips one bit for the bad-cryptogram fault, so the answer keeps its normal form and length
    // and fails just on comparison.
    if (spec_.badCryptogram) cryptogram[7] ^= 0x01;
    // Raised even when the fault is on; must come after the input is built, which already counted
    // the plus one.
    counter_ += 1;
    std::vector<uint8_t> out;
    PutTlv(&out, {0x80}, std::vector<uint8_t>(cryptogram.begin(), cryptogram.end()));
    return {out, SW_OK};
}

// Checks everything before changing anything, so a refused debit leaves balance, counter, sequence
// number and log as they were.
ChipPurseCard::Response ChipPurseCard::appendRecord(const Iso7816Card::Command& c) {
    const uint8_t sfi = kind_ == keys::SamKind::Class01 ? 5 : 3;
    // SFI 5 gives P2 0x2B and SFI 3 gives 0x1B.
    if (c.p1 != 0x00 || c.p2 != (sfi << 3 | 0x03)) return {{}, SW_WRONG_P1P2};
    // 37 bytes of debit data, then the 8-byte MAC.
    if (c.data.size() != 37 + 8) return {{}, SW_WRONG_LENGTH};
    const std::vector<uint8_t> d(c.data.begin(), c.data.end() - 8);
    // The length byte is the one sent, 45 (0x2D), and so counts the MAC, although the MAC itself
    // is not part of the input.
    std::vector<uint8_t> input = {c.cla, c.ins, c.p1, c.p2, static_cast<uint8_t>(c.data.size())};
    const std::vector<uint8_t> v = Number(counter_ + 1, 3);
    input.insert(input.end(), v.begin(), v.end());
    input.insert(input.end(), d.begin(), d.end());
    const keys::Block mac = keys::ChipPurseMac(debitKey_, kind_, input);
    // The MAC is judged first, so the balance errors below are reported just for data with a valid
    // MAC.
    if (spec_.refuseMac || !std::equal(mac.begin(), mac.end(), c.data.end() - 8)) {
        return {{}, 0x6988};
    }
    const uint32_t amount = ToNumber(d.data(), 4);
    // Must precede the next check, whose unsigned subtraction would wrap for an amount above the
    // balance.
    if (amount > balance_) return {{}, 0x9602};
    // Bytes 20 to 23 hold the balance the terminal expects afterwards: with 1000 on the card and
    // an amount of 300 they must say 700.
    if (ToNumber(d.data() + 20, 4) != balance_ - amount) return {{}, 0x9603};
    balance_ -= amount;
    counter_ += 1;
    sequence_ = static_cast<uint16_t>(sequence_ + 1);
    // The log record: the sequence number, the kind and the rest from byte 14 of the data.
    log_.emplace_back(d.begin() + 13, d.end());
    // The proof covers the 37 data bytes alone, without header or counter, under the same debit
    // key.
    const keys::Block proof = keys::ChipPurseMac(debitKey_, kind_, d);
    std::vector<uint8_t> out = Number(sequence_, 2);
    out.insert(out.end(), proof.begin(), proof.end());
    return {out, SW_OK};
}

// Handles SELECT in any state, READ RECORD with the directory or purse selected, and the other
// built-in commands with the purse selected. The handlers return data and status apart, and they
// are joined at the end.
std::vector<uint8_t> ChipPurseCard::respond(const Apdu& apdu) {
    Iso7816Card::Command c;
    if (!Iso7816Card::Parse(apdu, &c)) return WithSw({}, SW_WRONG_LENGTH);
    // Looked up by instruction byte alone, whatever the class, and before any handler runs, so a
    // refused command changes no state.
    if (const auto it = spec_.refuseIns.find(c.ins); it != spec_.refuseIns.end()) {
        return WithSw({}, it->second);
    }
    const Df* df = current_ >= 0 ? &dfs_[static_cast<size_t>(current_)] : nullptr;
    const bool inPurse = df != nullptr && df->kind == Df::Kind::Purse;
    const bool inPse = df != nullptr && df->kind == Df::Kind::Pse;
    Response r{{}, 0};
    if (c.cla == 0x00 && c.ins == 0xA4) {
        r = select(c);
    } else if (c.cla == 0x00 && c.ins == 0xB2 && (inPurse || inPse)) {
        r = readRecord(c);
    } else if (inPurse && c.cla == 0x00 && c.ins == 0xCA) {
        r = getData(c);
    } else if (inPurse && c.cla == 0x00 && c.ins == 0x88) {
        r = internalAuthenticate(c);
    } else if (inPurse && c.cla == 0xA4 && c.ins == 0xDC) {
        r = appendRecord(c);
    } else {
        // Also reached by built-in commands sent in the wrong state, such as GET DATA before the
        // purse is selected. The scripted answer is returned as it is, without a status word added
        // here.
        return scripted_.transmit(apdu);
    }
    return WithSw(r.data, r.sw);
}

// ---- statements ------------------------------------------------------------------------------

namespace {

// Applies one statement to the spec; w[0] is the kind's word and w[1] names the setting. Each
// condition tests the whole form of the value, so a bad value falls through to the error at the
// end and leaves the spec unchanged. Repeating a setting replaces it, while log, emv and on add
// another entry.
bool ChipPurseWords(const std::vector<std::string>& w, ChipPurseCardSpec* p, std::string* why) {
    const std::string what = w.size() > 1 ? w[1] : "";
    const size_t n = w.size();
    unsigned h = 0, h2 = 0;
    unsigned long number = 0;
    std::vector<uint8_t> bytes;
    if (what == "aid" && n == 3 && HexData(w[2], &bytes) && bytes.size() >= 5 &&
        bytes.size() <= 16) {
        p->aid = bytes;
    } else if (what == "label" && n >= 3 && JoinedWords(w, 2).size() <= 16) {
        p->label = JoinedWords(w, 2);
    } else if (what == "priority" && n == 3 && DecimalNumber(w[2], 15, &number)) {
        p->priority = static_cast<uint8_t>(number);
    } else if (what == "number" && n == 3 && HexData(w[2], &bytes) && bytes.size() == 10) {
        p->number = bytes;
    } else if (what == "currency" && n == 3 && Digits(w[2], 4) && HexNumber(w[2], 4, &h)) {
        // The four digits are read as hexadecimal to keep them as digits: "0978" is stored as
        // 0x0978 and sent as 09 78.
        p->currency = static_cast<uint16_t>(h);
    } else if (what == "exponent" && n == 3 && Digits(w[2], 1)) {
        p->exponent = static_cast<uint8_t>(w[2][0] - '0');
    } else if (what == "balance" && n == 3 && DecimalNumber(w[2], 0xFFFFFFFFul, &number)) {
        p->balance = static_cast<uint32_t>(number);
    } else if (what == "sequence" && n == 3 && DecimalNumber(w[2], 0xFFFE, &number)) {
        // The limit leaves room for one debit to raise the number within 16 bits.
        p->sequence = static_cast<uint16_t>(number);
    } else if (what == "auth-list" && n == 3 && HexData(w[2], &bytes)) {
        p->authList = bytes;
    } else if ((what == "expiry" || what == "effective") && n == 3 && Digits(w[2], 6)) {
        (what == "expiry" ? p->expiry : p->effective) = w[2];
    } else if (what == "name" && n >= 3 && JoinedWords(w, 2).size() <= 45) {
        p->name = JoinedWords(w, 2);
    } else if (what == "no-holder-record" && n == 2) {
        p->holderRecord = false;
    } else if (what == "counter" && n == 3 && DecimalNumber(w[2], 0xFFFFFE, &number)) {
        // One below the three-byte maximum, so the first counter plus one still fits in three
        // bytes.
        p->counter = static_cast<uint32_t>(number);
    } else if (what == "app-id" && n == 3 && HexNumber(w[2], 4, &h)) {
        p->appId = static_cast<uint16_t>(h);
    } else if (what == "log" && n == 3 && HexData(w[2], &bytes) && bytes.size() <= 32) {
        // Records are kept in statement order, which makes the first one record 1; debits are
        // added behind them.
        p->log.push_back(bytes);
    } else if (what == "emv" && n >= 5 && HexData(w[2], &bytes) && bytes.size() >= 5 &&
               bytes.size() <= 16 && DecimalNumber(w[3], 15, &number) &&
               JoinedWords(w, 4).size() <= 16) {
        p->emvApps.push_back({bytes, JoinedWords(w, 4), static_cast<uint8_t>(number)});
    } else if (what == "no-pse" && n == 2) {
        p->pse = false;
    } else if (what == "on" && n == 4) {
        p->rows.emplace_back(w[2], w[3]);
    } else if (what == "refuse" && n == 4 && HexNumber(w[2], 2, &h) && HexNumber(w[3], 4, &h2)) {
        // Keyed by instruction byte, so a second refuse for the same instruction replaces the
        // status word.
        p->refuseIns[static_cast<uint8_t>(h)] = static_cast<uint16_t>(h2);
    } else if (what == "fault" && n == 3 && w[2] == "bad-cryptogram") {
        p->badCryptogram = true;
    } else if (what == "fault" && n == 3 && w[2] == "refuse-mac") {
        p->refuseMac = true;
    } else if (what == "atr" && n == 3 && HexData(w[2], &bytes)) {
        p->atr = bytes;
    } else if (what.empty()) {
        // "chip-purse" alone: the card with the defaults.
    } else {
        *why = "bad chip-purse statement '" + JoinedWords(w, 0) + "'";
        return false;
    }
    return true;
}

}  // namespace

// The card always goes in slot 0. The first statement creates the spec there and later ones add to
// it; if the slot is taken by something else, *why is already set and the words are not parsed.
bool ChipPurseCardStatement(const std::string& line, Scenario* scenario, std::string* why) {
    ChipPurseCardSpec* spec = CardKindIn<ChipPurseCardSpec>(scenario, 0, why);
    return spec != nullptr && ChipPurseWords(StatementWords(line), spec, why);
}

}  // namespace sim

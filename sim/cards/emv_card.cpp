/*
 * Turns a card description into prepared answers, then plays the card command by command.
 * Preparation lays out records, makes the AFL, signs the static data and builds the FCIs and
 * directory records, so selecting and reading just return stored bytes. Each command is tried
 * against fixed answer rows, then parsed, then checked against the status rules, and reaches a
 * handler when none of these has answered it. The handlers share the session state: a selection
 * opens it, GET PROCESSING OPTIONS must come before GENERATE AC, and an earlier VERIFY shows in
 * the cryptogram's CVR. The PIN try counter and the ATC outlive a power-on.
 */
#include "cards/emv_card.h"

#include <algorithm>
#include <cstdio>

#include "cards/emv_arqc.h"

namespace sim::emv {
namespace {

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Digits (and letters A-F) packed two to a byte, an odd count padded with F.
Bytes Packed(std::string digits) {
    if (digits.size() % 2 != 0) digits += 'F';
    return HexBytes(digits);
}

// The first object with the tag wins when there are duplicates. The pointer goes into the vector,
// so it holds only until the vector changes.
const DataObject* Find(const std::vector<DataObject>& objects, uint32_t tag) {
    for (const DataObject& o : objects) {
        if (o.tag == tag) return &o;
    }
    return nullptr;
}

// An absent object and an object with an empty value look the same to the caller.
Bytes ValueOf(const std::vector<DataObject>& objects, uint32_t tag) {
    const DataObject* o = Find(objects, tag);
    return o != nullptr ? o->value : Bytes{};
}

// An empty part matches nothing, although it is formally a prefix of every name.
bool StartsWith(const Bytes& name, const Bytes& part) {
    return !part.empty() && part.size() <= name.size() &&
           std::equal(part.begin(), part.end(), name.begin());
}

// Raw records do not count, because their tags play no part in the bytes they answer.
bool Held(const Application& app, uint32_t tag) {
    for (const Record& r : app.records) {
        if (!r.raw && std::find(r.tags.begin(), r.tags.end(), tag) != r.tags.end()) return true;
    }
    return false;
}

// Tags without an object are left out silently. That lets a record name the signature objects
// before they exist: the layout before signing skips them and the layout after signing includes
// them.
Bytes RecordBytes(const Application& app, const Record& record) {
    if (record.raw) return record.rawData;
    std::vector<DataObject> held;
    for (uint32_t tag : record.tags) {
        if (const DataObject* o = Find(app.objects, tag)) held.push_back(*o);
    }
    return Template(0x70, held);
}

// AFL entries: per SFI (in the order the SFIs first appear) the records in number order, an
// entry for each run of consecutive numbers whose signed records come first.
Bytes MakeAfl(const std::vector<Record>& records) {
    // For the default application this gives 08 01 02 02 (SFI 1, records 1 to 2, both signed) and
    // 10 01 03 00 (SFI 2, records 1 to 3, none signed).
    std::vector<uint8_t> sfis;
    for (const Record& r : records) {
        if (std::find(sfis.begin(), sfis.end(), r.sfi) == sfis.end()) sfis.push_back(r.sfi);
    }
    Bytes afl;
    for (uint8_t sfi : sfis) {
        std::vector<const Record*> in;
        for (const Record& r : records) {
            if (r.sfi == sfi) in.push_back(&r);
        }
        std::sort(in.begin(), in.end(),
                  [](const Record* a, const Record* b) { return a->number < b->number; });
        size_t i = 0;
        while (i < in.size()) {
            const uint8_t first = in[i]->number;
            uint8_t last = first, signedCount = in[i]->sda ? 1 : 0;
            bool plainSeen = !in[i]->sda;
            size_t j = i + 1;
            // An entry can only say how many of its leading records are signed, so a signed record
            // after an unsigned one must open a new entry. Records 1 signed, 2 unsigned and 3
            // signed give the entries 1 to 2 with count 1 and 3 to 3 with count 1. A gap or a
            // repeated number also ends the run.
            for (; j < in.size() && in[j]->number == last + 1 && !(in[j]->sda && plainSeen); ++j) {
                last = in[j]->number;
                if (in[j]->sda) ++signedCount;
                plainSeen = plainSeen || !in[j]->sda;
            }
            afl.insert(afl.end(), {static_cast<uint8_t>(sfi << 3), first, last, signedCount});
            i = j;
        }
    }
    return afl;
}

Iso7816Card::Response Status(uint16_t sw) {
    return {{}, sw};
}

// Moves the type from the top two bits down to a number from 0 to 3, which the CVR code shifts to
// where it needs it: ARQC 80 becomes 2, TC 40 becomes 1.
uint8_t CvrAcBits(AcType type) {
    return static_cast<uint8_t>(static_cast<uint8_t>(type) >> 6);
}

}  // namespace

const char kTestImk[] = "404142434445464748494A4B4C4D4E4F";

Bytes PseName() {
    return Text("1PAY.SYS.DDF01");
}

Bytes Track2(const std::string& pan, const std::string& yymm, const std::string& serviceCode) {
    // A 16-digit PAN gives 16 + 1 + 4 + 3 + 10 = 34 digits, which fill 17 bytes; a PAN with an odd
    // number of digits gets the closing F.
    return Packed(pan + "D" + yymm + serviceCode + "0000000000");
}

Application DefaultApplication(const Bytes& aid) {
    Application app;
    app.aid = aid;
    app.parent = PseName();
    const std::string pan = "5067210000000012";
    app.objects = {
        {0x57, Track2(pan, "3012", "201")},
        {0x5F20, Text("CARTAO TESTE/EMV")},
        {0x9F1F, Text("123456789012")},
        {0x5A, Packed(pan)},
        {0x5F24, HexBytes("301231")},
        {0x5F25, HexBytes("200101")},
        {0x5F28, HexBytes("0076")},
        {0x5F34, HexBytes("01")},
        {0x5F30, HexBytes("0201")},
        {0x9F07, HexBytes("FF00")},
        {0x9F08, HexBytes("0084")},
        {0x8E, HexBytes("0000000000000000"
                        "4103"
                        "1E03")},
        {0x9F0D, HexBytes("F040008800")},
        {0x9F0E, HexBytes("0000000000")},
        {0x9F0F, HexBytes("F040009800")},
        {0x9F42, HexBytes("0986")},
        {0x9F4A, HexBytes("82")},
        {0x8C, HexBytes("9F02069F03069F1A0295055F2A029A039C019F3704")},
        {0x8D, HexBytes("8A029F02069F03069F1A0295055F2A029A039C019F3704")},
    };
    // The two signed records come first, in SFI 1. The records of SFI 2 also name 8F, 9F32, 92, 90
    // and 93, which are not among the objects above: signing adds them, and with signing off the
    // records go without them.
    app.records = {
        {1, 1, true, {0x57, 0x5F20, 0x9F1F}, false, {}},
        {1,
         2,
         true,
         {0x5A, 0x5F24, 0x5F25, 0x5F28, 0x5F34, 0x5F30, 0x9F07, 0x9F08, 0x8E, 0x9F0D, 0x9F0E,
          0x9F0F, 0x9F42, 0x9F4A},
         false,
         {}},
        {2, 1, false, {0x8C, 0x8D, 0x8F, 0x9F32, 0x92}, false, {}},
        {2, 2, false, {0x90}, false, {}},
        {2, 3, false, {0x93}, false, {}},
    };
    keys::KeyFromHex(kTestImk, &app.imk);
    return app;
}

std::shared_ptr<EmvCard> EmvCard::Build(const CardSpec& spec, std::vector<uint8_t> atr,
                                        std::string* why) {
    // The card is unusable until it is prepared, since the selection code indexes the prepared
    // lists by the description's positions. A failed preparation therefore discards the whole
    // card.
    auto card = std::make_shared<EmvCard>(std::move(atr));
    card->spec_ = spec;
    if (!card->prepare(why)) return nullptr;
    return card;
}

const Bytes* EmvCard::record(size_t app, uint8_t sfi, uint8_t number) const {
    if (app >= prepared_.size()) return nullptr;
    auto it = prepared_[app].records.find({sfi, number});
    return it != prepared_[app].records.end() ? &it->second : nullptr;
}

bool EmvCard::prepare(std::string* why) {
    pinTries_ = spec_.pinTries;
    atc_ = spec_.atc;
    // One counter for each status rule, at the same index. A power-on does not reset them, so "the
    // nth command" is counted over the card's whole life.
    ruleCounts_.assign(spec_.statuses.size(), 0);
    prepared_.clear();
    // The loop works on the stored description itself, so the made AFL and the signature objects
    // are seen later by GET PROCESSING OPTIONS and by callers of spec().
    for (Application& app : spec_.apps) {
        Prepared p;
        auto layOut = [&] {
            p.records.clear();
            // When two records share SFI and number, the later one replaces the earlier.
            for (const Record& r : app.records) p.records[{r.sfi, r.number}] = RecordBytes(app, r);
        };
        layOut();
        // An AFL given by the description is kept as it stands, even where it disagrees with the
        // records.
        if (app.afl.empty()) app.afl = MakeAfl(app.records);
        // The static data: what the AFL marks, as the terminal will collect it, then the values
        // of the SDA Tag List.
        auto collect = [&] {
            Bytes data;
            // An incomplete entry at the end of a given AFL is ignored.
            for (size_t e = 0; e + 4 <= app.afl.size(); e += 4) {
                const uint8_t sfi = app.afl[e] >> 3;
                // The fourth byte counts signed records from the first one on: 08 01 02 02
                // collects records 1 and 2 of SFI 1. The int counter keeps the sum from wrapping
                // at 255.
                for (int r = app.afl[e + 1]; r < app.afl[e + 1] + app.afl[e + 3]; ++r) {
                    auto it = p.records.find({sfi, static_cast<uint8_t>(r)});
                    if (it == p.records.end()) continue;
                    Bytes value;
                    // EMV signs records of SFI 1 to 10 without their 70 tag and length, and
                    // records of higher SFIs whole. A record of the lower range that has no
                    // template 70 adds nothing.
                    if (sfi > 10) {
                        Append(&data, it->second);
                    } else if (FindTlv(it->second, 0x70, &value)) {
                        Append(&data, value);
                    }
                }
            }
            // The SDA Tag List as the terminal finds it: only when a record holds it.
            const Bytes list = Held(app, 0x9F4A) ? ValueOf(app.objects, 0x9F4A) : Bytes{};
            size_t at = 0;
            uint32_t tag;
            // The AIP is kept outside the object list, so tag 82 needs its own case. With the
            // default list 82, the two AIP bytes end the static data.
            while (ReadTag(list, &at, &tag))
                Append(&data, tag == 0x82 ? app.aip : ValueOf(app.objects, tag));
            return data;
        };
        // This must run before signing, as the signature covers these bytes. A record marked as
        // signed should not hold the objects that signing produces, because its content would then
        // change after it was collected.
        p.staticData = collect();
        if (app.sdaOn) {
            std::vector<DataObject> sda;
            if (!SdaSign(app.sda, ValueOf(app.objects, 0x5A), p.staticData, &sda, why)) {
                return false;
            }
            // Lookups return the first match, so older signature objects left in the list would
            // hide the new ones appended below.
            std::erase_if(app.objects, [](const DataObject& o) {
                return o.tag == 0x8F || o.tag == 0x90 || o.tag == 0x92 || o.tag == 0x9F32 ||
                       o.tag == 0x93;
            });
            app.objects.insert(app.objects.end(), sda.begin(), sda.end());
            // The records are laid out again, now with the signature objects that the first layout
            // had to skip.
            layOut();
            if (app.sda.breaks.count("record-data") != 0 && app.afl.size() >= 4) {
                // The first signed record changes after signing: its last byte.
                for (size_t e = 0; e + 4 <= app.afl.size(); e += 4) {
                    if (app.afl[e + 3] == 0) continue;
                    auto it =
                        p.records.find({static_cast<uint8_t>(app.afl[e] >> 3), app.afl[e + 1]});
                    // The stored static data keeps the signed bytes, so record and signature no
                    // longer agree. In the default application this is record 1 of SFI 1, whose
                    // last byte 32 becomes 33.
                    if (it != p.records.end() && !it->second.empty()) it->second.back() ^= 0x01;
                    break;
                }
            }
        }
        // FCI: 6F { 84 DF name, A5 { 50, 87, 9F38, further objects, 9F12 } }.
        std::vector<DataObject> a5;
        if (!app.label.empty()) a5.push_back({0x50, Text(app.label)});
        if (app.priority >= 0) {
            // Priority 1 gives 01, or 81 when the cardholder must confirm.
            a5.push_back(
                {0x87, {static_cast<uint8_t>((app.priority & 0x0F) | (app.confirm ? 0x80 : 0))}});
        }
        if (!app.pdol.empty()) a5.push_back({0x9F38, app.pdol});
        a5.insert(a5.end(), app.fciExtra.begin(), app.fciExtra.end());
        if (!app.preferredName.empty()) a5.push_back({0x9F12, Text(app.preferredName)});
        Bytes inner = Tlv(0x84, app.aid);
        Append(&inner, Template(0xA5, a5));
        p.fci = Tlv(0x6F, inner);
        // Prepared entries keep the order of the description, so one index serves both lists.
        prepared_.push_back(std::move(p));
    }
    // Directories: FCI 6F { 84 name, A5 { 88 SFI, ... } }; records of entries 61.
    directories_.clear();
    for (const Directory& d : spec_.directories) {
        PreparedDirectory pd;
        std::vector<DataObject> a5 = {{0x88, {d.sfi}}};
        a5.insert(a5.end(), d.fciExtra.begin(), d.fciExtra.end());
        Bytes inner = Tlv(0x84, d.name);
        Append(&inner, Template(0xA5, a5));
        pd.fci = Tlv(0x6F, inner);
        std::vector<std::pair<uint32_t, Bytes>> entries;
        for (const Application& app : spec_.apps) {
            // An application without a parent is in no directory, but it can still be selected by
            // its AID.
            if (app.parent.empty() || app.parent != d.name) continue;
            std::vector<DataObject> e = {{0x4F, app.aid}};
            if (!app.label.empty()) e.push_back({0x50, Text(app.label)});
            if (!app.preferredName.empty()) e.push_back({0x9F12, Text(app.preferredName)});
            if (app.priority >= 0) {
                e.push_back(
                    {0x87,
                     {static_cast<uint8_t>((app.priority & 0x0F) | (app.confirm ? 0x80 : 0))}});
            }
            entries.emplace_back(app.order, Template(0x61, e));
        }
        for (const Directory& child : spec_.directories) {
            if (child.parent.empty() || child.parent != d.name) continue;
            entries.emplace_back(child.order, Template(0x61, {{0x9D, child.name}}));
        }
        // The sort is stable: entries of equal order stay as they were added, applications before
        // child directories.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // At least one entry per record, otherwise a setting of 0 would keep the loop below from
        // advancing. Three entries at two per record give record 1 with two entries and record 2
        // with one.
        const size_t perRecord = static_cast<size_t>(std::max(1, spec_.entriesPerRecord));
        for (size_t i = 0; i < entries.size(); i += perRecord) {
            Bytes inner61;
            for (size_t k = i; k < entries.size() && k < i + perRecord; ++k)
                Append(&inner61, entries[k].second);
            pd.records.push_back(Tlv(0x70, inner61));
        }
        directories_.push_back(std::move(pd));
    }
    return true;
}

void EmvCard::onPowerOn() {
    // Tries, ATC and rule counters are left alone on purpose of the session: only what a selection
    // or a transaction builds up is cleared here.
    selectedApp_ = -1;
    selectedDirectory_ = -1;
    gpoDone_ = false;
    acCount_ = 0;
    pinVerified_ = false;
    pinFailed_ = false;
    heldFci_.clear();
}

// Null while a directory is selected as well as when nothing is, which is how the transaction
// commands refuse both.
const Application* EmvCard::current() const {
    return selectedApp_ >= 0 ? &spec_.apps[static_cast<size_t>(selectedApp_)] : nullptr;
}

std::string EmvCard::stepOf(const Command& c) const {
    switch (c.ins) {
        case 0xA4:
            // The system directory's name gives "pse" whether or not the card has that directory.
            // A partial directory name counts as "select", since names are compared whole here.
            if (c.data == PseName()) return "pse";
            for (const Directory& d : spec_.directories) {
                if (c.data == d.name) return "ddf";
            }
            return "select";
        case 0xB2:
            // The answer depends on the current selection, so the step has to be named before the
            // command is carried out.
            return selectedDirectory_ >= 0 ? "dir-record" : "record";
        case 0xA8:
            return "gpo";
        case 0xAE:
            return "generate-ac";
        case 0xCA:
            return "get-data";
        case 0x20:
            return "verify";
        case 0xC0:
            return "get-response";
        default:
            return "";
    }
}

std::vector<uint8_t> EmvCard::respond(const Apdu& apdu) {
    for (const AnswerRow& row : spec_.answers) {
        const bool match =
            row.prefix ? apdu.size() >= row.command.size() &&
                             std::equal(row.command.begin(), row.command.end(), apdu.begin())
                       : apdu == row.command;
        // Such an answer goes out byte for byte, status word included. The command is not parsed,
        // changes no session state and is not counted by the status rules.
        if (match) return row.answer;
    }
    Command c;
    Response r;
    if (!Iso7816Card::Parse(apdu, &c)) {
        r = Status(SW_WRONG_LENGTH);
    } else {
        // The FCI of a blocked application is kept only for a GET RESPONSE that follows; any other
        // command that parses drops it, even one that a status rule answers.
        if (c.ins != 0xC0) heldFci_.clear();
        const std::string step = stepOf(c);
        char ins[3];
        std::snprintf(ins, sizeof ins, "%02X", c.ins);
        bool ruled = false;
        for (size_t i = 0; i < spec_.statuses.size(); ++i) {
            const StatusRule& rule = spec_.statuses[i];
            if (rule.what != step && rule.what != ins) continue;
            // Every matching rule counts the command, even when an earlier rule has already
            // decided the answer, so the numbers refer to commands sent. A rule for the 2nd
            // "verify" lets the first through, answers the second and lets the third through.
            ++ruleCounts_[i];
            if (!ruled && (rule.nth == 0 || rule.nth == ruleCounts_[i])) {
                r = Status(rule.sw);
                ruled = true;
            }
        }
        // A command answered by a rule never reaches its handler, so it costs no PIN try and does
        // not advance the ATC.
        if (!ruled) r = dispatch(c);
    }
    r.data.push_back(static_cast<uint8_t>(r.sw >> 8));
    r.data.push_back(static_cast<uint8_t>(r.sw));
    return r.data;
}

EmvCard::Response EmvCard::dispatch(const Command& c) {
    const bool proprietary = c.ins == 0xA8 || c.ins == 0xAE || c.ins == 0xCA;
    const bool known =
        proprietary || c.ins == 0xA4 || c.ins == 0xB2 || c.ins == 0x20 || c.ins == 0xC0;
    // The instruction is checked before the class, so an unknown instruction gets this status in
    // any class.
    if (!known) return Status(SW_INS_UNKNOWN);
    // The class must match exactly: 80 for GET PROCESSING OPTIONS, GENERATE AC and GET DATA, 00
    // for the rest. Channel or secure messaging bits are refused.
    if (c.cla != (proprietary ? 0x80 : 0x00)) return Status(SW_CLA_UNKNOWN);
    switch (c.ins) {
        case 0xA4:
            return select(c);
        case 0xB2:
            return readRecord(c);
        case 0xA8:
            return getProcessingOptions(c);
        case 0xAE:
            return generateAc(c);
        case 0xCA:
            return getData(c);
        case 0x20:
            return verify(c);
        default:
            // GET RESPONSE after a blocked application's 62 83: its FCI.
            if (heldFci_.empty()) return Status(0x6985);
            // The FCI stays held, so a repeated GET RESPONSE gets it again.
            return {heldFci_, SW_OK};
    }
}

EmvCard::Response EmvCard::select(const Command& c) {
    if (c.p1 != 0x04 || (c.p2 != 0x00 && c.p2 != 0x02)) return Status(0x6A86);
    if (c.data.empty() || c.data.size() > 16) return Status(SW_WRONG_LENGTH);
    // The card's DFs in order: directories, then applications. The next occurrence is the next
    // DF after the current one whose name starts with the given part.
    const size_t dirs = spec_.directories.size();
    const size_t total = dirs + spec_.apps.size();
    // Gives directories and applications one numbering: with one directory, index 0 is the
    // directory and index 1 the first application.
    auto nameOf = [&](size_t i) -> const Bytes& {
        return i < dirs ? spec_.directories[i].name : spec_.apps[i - dirs].aid;
    };
    size_t start = 0;
    if (c.p2 == 0x02) {
        const int currentIndex = selectedDirectory_ >= 0 ? selectedDirectory_
                                 : selectedApp_ >= 0     ? static_cast<int>(dirs) + selectedApp_
                                                         : -1;
        // The search goes on from the current DF only if that one matches the given part too;
        // otherwise it starts at the beginning. With one directory and two applications sharing a
        // prefix, the first application is index 1, the next search starts at 2 and finds the
        // second, and one more starts at 3 and finds nothing.
        if (currentIndex >= 0 && StartsWith(nameOf(static_cast<size_t>(currentIndex)), c.data)) {
            start = static_cast<size_t>(currentIndex) + 1;
        }
    }
    for (size_t i = start; i < total; ++i) {
        if (!StartsWith(nameOf(i), c.data)) continue;
        // The session state is reset only once a DF has been found, so a failed SELECT leaves the
        // former selection and its transaction as they were. The try counter is not touched.
        gpoDone_ = false;
        acCount_ = 0;
        pinVerified_ = false;
        pinFailed_ = false;
        if (i < dirs) {
            selectedDirectory_ = static_cast<int>(i);
            selectedApp_ = -1;
            return {directories_[i].fci, SW_OK};
        }
        selectedDirectory_ = -1;
        selectedApp_ = static_cast<int>(i - dirs);
        const Application& app = spec_.apps[i - dirs];
        const Bytes& fci = prepared_[i - dirs].fci;
        if (!app.blocked) return {fci, SW_OK};
        // A blocked application answers 62 83; a T=0 card gives its FCI to GET RESPONSE.
        heldFci_ = fci;
        // Over T=0 the data cannot come along with this warning, so the status goes out alone.
        // Other protocols get both together. The application is selected either way.
        if (procedure().t0Procedure) return Status(0x6283);
        return {fci, 0x6283};
    }
    return Status(SW_NOT_FOUND);
}

EmvCard::Response EmvCard::readRecord(const Command& c) {
    // The low three bits 100 mean that P1 is a record number; the upper five hold the SFI, so P2
    // 0C reads SFI 1 and 14 reads SFI 2.
    if ((c.p2 & 0x07) != 0x04) return Status(0x6A86);
    const uint8_t sfi = c.p2 >> 3;
    if (c.p1 == 0) return Status(SW_RECORD_NOT_FOUND);
    if (selectedDirectory_ >= 0) {
        const size_t d = static_cast<size_t>(selectedDirectory_);
        if (sfi != spec_.directories[d].sfi) return Status(SW_NOT_FOUND);
        if (c.p1 > directories_[d].records.size()) return Status(SW_RECORD_NOT_FOUND);
        // Records are numbered from 1; zero was refused above.
        return {directories_[d].records[c.p1 - 1u], SW_OK};
    }
    if (selectedApp_ < 0) return Status(0x6985);
    const Prepared& p = prepared_[static_cast<size_t>(selectedApp_)];
    auto it = p.records.find({sfi, c.p1});
    if (it != p.records.end()) return {it->second, SW_OK};
    // Tells a missing record in an existing file from a missing file: the SFI exists if any record
    // has it.
    for (const auto& [key, bytes] : p.records) {
        if (key.first == sfi) return Status(SW_RECORD_NOT_FOUND);
    }
    return Status(SW_NOT_FOUND);
}

EmvCard::Response EmvCard::getProcessingOptions(const Command& c) {
    const Application* app = current();
    if (app == nullptr) return Status(0x6985);
    if (!app->gpo) return Status(SW_INS_UNKNOWN);
    if (c.p1 != 0 || c.p2 != 0) return Status(0x6A86);
    // One successful call per selection; a new SELECT opens the next transaction.
    if (gpoDone_) return Status(0x6985);
    std::vector<DolEntry> pdol;
    ParseDol(app->pdol, &pdol);
    // The data are 83, a length byte and exactly the bytes the PDOL asks for. Without a PDOL that
    // is 83 00; a PDOL of 9F1A 02 needs 83 02 and two bytes.
    if (c.data.size() < 2 || c.data[0] != 0x83 || c.data[1] != c.data.size() - 2 ||
        c.data.size() - 2 != DolLength(pdol)) {
        return Status(SW_WRONG_LENGTH);
    }
    gpoDone_ = true;
    // The ATC moves only after all checks have passed, so a refused command uses up no number.
    // From the default start of 1, the first transaction carries 00 02.
    ++atc_;
    if (app->gpoFormat == 2) return {Template(0x77, {{0x82, app->aip}, {0x94, app->afl}}), SW_OK};
    Bytes value = app->aip;
    Append(&value, app->afl);
    return {Tlv(0x80, value), SW_OK};
}

EmvCard::Response EmvCard::generateAc(const Command& c) {
    const Application* app = current();
    if (app == nullptr) return Status(0x6985);
    if (!app->gpo) return Status(SW_INS_UNKNOWN);
    // At most two cryptograms per transaction. Refused commands are not counted, so the terminal
    // may repeat one with correct data.
    if (!gpoDone_ || acCount_ >= 2) return Status(0x6985);
    // The type bits C0 are refused; the lower bits of P1 are ignored.
    if (c.p2 != 0 || (c.p1 & 0xC0) == 0xC0) return Status(0x6A86);
    std::vector<DolEntry> cdol;
    // The first call is measured against CDOL1, the second against CDOL2. Only the length is
    // checked, not the content.
    ParseDol(ValueOf(app->objects, acCount_ == 0 ? 0x8C : 0x8D), &cdol);
    if (c.data.size() != DolLength(cdol)) return Status(SW_WRONG_LENGTH);
    const AcType requested = static_cast<AcType>(c.p1 & 0xC0);
    AcType type;
    // A decline is always granted. Otherwise the first answer is the described decision, whichever
    // of TC and ARQC was asked for, and the second is final: TC, unless the decision is AAC.
    if (requested == AcType::Aac) {
        type = AcType::Aac;
    } else if (acCount_ == 0) {
        type = app->decision;
    } else {
        type = app->decision == AcType::Aac ? AcType::Aac : AcType::Tc;
    }
    Bytes cvr = app->cvr;
    if (cvr.empty()) {
        // As Visa-style cards keep it: length 03; AC of the second and the first GENERATE AC
        // (second not requested: 10), offline PIN performed, offline PIN failed; PIN try limit
        // exceeded.
        const uint8_t second = acCount_ == 0 ? 0x80 : static_cast<uint8_t>(CvrAcBits(type) << 6);
        const uint8_t first = acCount_ == 0 ? static_cast<uint8_t>(CvrAcBits(type) << 4) : 0x20;
        // A first GENERATE AC answered with an ARQC after a correct PIN gives 80 | 20 | 04 = A4,
        // so the CVR is 03 A4 00 00. The second one answered with a TC gives 40 | 20 | 04 = 64.
        cvr = {0x03,
               static_cast<uint8_t>(second | first | (pinVerified_ ? 0x04 : 0) |
                                    (pinFailed_ ? 0x02 : 0)),
               static_cast<uint8_t>(pinTries_ == 0 && !spec_.pin.empty() ? 0x80 : 0x00), 0x00};
    }
    ++acCount_;
    const Bytes atc = {static_cast<uint8_t>(atc_ >> 8), static_cast<uint8_t>(atc_)};
    const Bytes psn = ValueOf(app->objects, 0x5F34);
    // PAN, country and sequence number come from the card's own objects; a missing sequence number
    // counts as 0.
    const keys::Key key = ArqcCardKey(app->imk, ValueOf(app->objects, 0x5A),
                                      ValueOf(app->objects, 0x5F28), psn.empty() ? 0 : psn[0]);
    // The MAC runs over the command data exactly as received, so the verifier must be given the
    // same bytes in the same order.
    keys::Block ac = Arqc(key, ArqcInput(c.data, app->aip, atc, cvr));
    // Changed after the computation, so every other field of the answer still fits the
    // transaction.
    if (app->tamperAc) ac[7] ^= 0x01;
    Bytes iad = app->iad;
    if (iad.empty()) {
        // The leading 06 counts the bytes that follow: key index, version and four of CVR. With
        // the defaults and the CVR above this is 06 01 0C 03 A4 00 00. A longer CVR is cut to four
        // bytes here, although the MAC covers all of it.
        iad = {0x06, app->keyIndex, app->cryptogramVersion};
        iad.insert(iad.end(), cvr.begin(),
                   cvr.begin() + static_cast<long>(std::min<size_t>(4, cvr.size())));
    }
    // A described CID replaces the whole byte but leaves the CVR and the cryptogram as the real
    // type made them.
    const uint8_t cid = app->cid >= 0
                            ? static_cast<uint8_t>(app->cid)
                            : static_cast<uint8_t>(static_cast<uint8_t>(type) | app->cidBits);
    const Bytes acBytes(ac.begin(), ac.end());
    if (app->acFormat == 2) {
        return {Template(0x77, {{0x9F27, {cid}}, {0x9F36, atc}, {0x9F26, acBytes}, {0x9F10, iad}}),
                SW_OK};
    }
    // Format 1 has no inner tags, so the order is fixed: CID (1), ATC (2), cryptogram (8), then
    // the IAD. With the seven-byte IAD that is 18 bytes, length 12 in hexadecimal.
    Bytes value = {cid};
    Append(&value, atc);
    Append(&value, acBytes);
    Append(&value, iad);
    return {Tlv(0x80, value), SW_OK};
}

EmvCard::Response EmvCard::getData(const Command& c) {
    // P1 and P2 together are the tag: 9F 36 asks for 9F36, and a one-byte tag comes with P1 zero.
    // No application needs to be selected.
    const uint32_t tag = static_cast<uint32_t>(c.p1 << 8 | c.p2);
    // When the counter is switched off or there is no PIN, the tag falls through to the described
    // objects and may still be answered there.
    if (tag == 0x9F17 && spec_.pinTryCounter && !spec_.pin.empty()) {
        return {Tlv(0x9F17, {static_cast<uint8_t>(pinTries_)}), SW_OK};
    }
    if (tag == 0x9F36)
        return {Tlv(0x9F36, {static_cast<uint8_t>(atc_ >> 8), static_cast<uint8_t>(atc_)}), SW_OK};
    if (tag == 0x9F13) return {Tlv(0x9F13, {0x00, 0x00}), SW_OK};
    // Described objects come last, so they cannot replace the ATC or 9F13 answers above.
    if (const DataObject* o = Find(spec_.getData, tag)) return {Tlv(tag, o->value), SW_OK};
    return Status(0x6A88);
}

EmvCard::Response EmvCard::verify(const Command& c) {
    // P2 80: plaintext PIN. P2 88: enciphered PIN; the simulated pad sends the same plaintext
    // block for it (it does not encipher with an ICC key), so the card reads it the same way.
    if (c.p1 != 0x00 || (c.p2 != 0x80 && c.p2 != 0x88)) return Status(0x6A86);
    if (spec_.pin.empty()) return Status(0x6A81);
    // Checked before the block is looked at: once the tries are used up, even the right PIN gets
    // 6983.
    if (pinTries_ <= 0) return Status(0x6983);
    if (c.data.size() != 8) return Status(SW_WRONG_LENGTH);
    // ISO 9564-1 format 2: 2N, N digits (4 to 12), F padding.
    const size_t n = c.data[0] & 0x0F;
    // A malformed block is refused without costing a try; only a well-formed wrong PIN does.
    if ((c.data[0] >> 4) != 2 || n < 4 || n > 12) return Status(0x6A80);
    std::string typed;
    for (size_t i = 0; i < 14; ++i) {
        // Even positions take the high half of a byte, odd ones the low half. PIN 1234 arrives as
        // 24 12 34 FF FF FF FF FF: four digits, then ten nibbles that must all be F.
        const uint8_t nibble = (c.data[1 + i / 2] >> (i % 2 == 0 ? 4 : 0)) & 0x0F;
        if (i < n ? nibble > 9 : nibble != 0x0F) return Status(0x6A80);
        if (i < n) typed += static_cast<char>('0' + nibble);
    }
    if (typed == spec_.pin) {
        // A correct PIN restores the full limit, which may differ from the number of tries the
        // card started with.
        pinTries_ = spec_.pinTryLimit;
        pinVerified_ = true;
        pinFailed_ = false;
        return Status(SW_OK);
    }
    --pinTries_;
    pinFailed_ = true;
    // The low digit tells the tries left: from 3, the first wrong PIN gives 63C2 and the third
    // 63C0.
    return Status(static_cast<uint16_t>(0x63C0 | (pinTries_ & 0x0F)));
}

}  // namespace sim::emv

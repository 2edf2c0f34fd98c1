/*
 * Turns the "emv" statements of a scenario, one line at a time, into the specification from which
 * EmvCard::Build makes a card. EmvCardBuilder::statement offers each line first to cardStatement,
 * which handles the whole card, and then to appStatement, which changes the current application or
 * directory. An "app" or "ddf" statement sets that current target, so it must come before the
 * lines that describe it. `app_` and `ddf_` point into the lists of `spec_`, and setting one
 * clears the other. The handlers share a convention: false with an empty `why` means that the word
 * was not recognised, false with a text means a bad statement.
 */
#include "cards/emv_statements.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace sim::emv {
namespace {

// Splits at runs of white space, so no word in the result is empty, and there is no quoting to
// keep a space inside a word.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

bool IsHex(const std::string& s, bool allowEmpty = false) {
    if (s.empty()) return allowEmpty;
    if (s.size() % 2 != 0) return false;
    // The cast matters: isxdigit is undefined for a negative char, which a non-ASCII character in
    // a scenario can be.
    for (char c : s) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// `out` is written only on success. Without `allowEmpty`, "-" is refused as bad hexadecimal, so
// callers choose where an empty value makes sense.
bool Hex(const std::string& s, Bytes* out, std::string* why, bool allowEmpty = false) {
    // "-" stands for an empty value.
    if (allowEmpty && s == "-") {
        out->clear();
        return true;
    }
    if (!IsHex(s)) {
        *why = "bad hexadecimal '" + s + "'";
        return false;
    }
    *out = HexBytes(s);
    return true;
}

bool Number(const std::string& s, long lo, long hi, long* out, std::string* why) {
    char* end = nullptr;
    // An empty text never reaches strtol and leaves `end` null, which is why emptiness is tested
    // before `*end`. Trailing characters, as in "12x", are refused. A number too big for long is
    // clamped by strtol and then fails the range check. `out` keeps its value on failure, so a
    // caller's default survives.
    const long v = s.empty() ? -1 : std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || v < lo || v > hi) {
        *why = "bad number '" + s + "'";
        return false;
    }
    *out = v;
    return true;
}

bool Tag(const std::string& s, uint32_t* tag, std::string* why) {
    // Six digits limit a tag to three bytes. The digits are read as one number, so "9F32" becomes
    // 0x9F32 and compares directly with the tag constants in the code.
    if (!IsHex(s) || s.size() > 6) {
        *why = "bad tag '" + s + "'";
        return false;
    }
    *tag = static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 16));
    return true;
}

// A directory name: text, or hexadecimal after "hex:".
Bytes Name(const std::string& s) {
    if (s.rfind("hex:", 0) == 0) return HexBytes(s.substr(4));
    return Bytes(s.begin(), s.end());
}

// A CV rule: NAME[+next][@CONDITION] or CODE:CONDITION in hexadecimal.
bool CvRule(const std::string& s, Bytes* rule, std::string* why) {
    // The numeric form allows codes that have no name below: "42:03" gives the bytes 42 03.
    if (s.size() == 5 && s[2] == ':' && IsHex(s.substr(0, 2)) && IsHex(s.substr(3))) {
        *rule = HexBytes(s.substr(0, 2) + s.substr(3));
        return true;
    }
    static const struct {
        const char* name;
        uint8_t code;
    } kNames[] = {{"fail", 0x00},          {"plain-pin", 0x01}, {"online-pin", 0x02},
                  {"plain-pin-sig", 0x03}, {"enc-pin", 0x04},   {"enc-pin-sig", 0x05},
                  {"signature", 0x1E},     {"no-cvm", 0x1F}};
    std::string name = s, condition = "00";
    // The condition is cut off first, so that "+next" is then at the end of the name.
    // "online-pin+next@03" splits into condition 03 and name online-pin, and gives 02 | 40 = 42,
    // so the rule is 42 03. Without "@" the condition is 00.
    const size_t at = name.find('@');
    if (at != std::string::npos) {
        condition = name.substr(at + 1);
        name = name.substr(0, at);
    }
    bool next = false;
    if (name.size() > 5 && name.substr(name.size() - 5) == "+next") {
        next = true;
        name = name.substr(0, name.size() - 5);
    }
    if (!IsHex(condition) || condition.size() != 2) {
        *why = "bad CVM condition '" + condition + "'";
        return false;
    }
    for (const auto& n : kNames) {
        if (name == n.name) {
            *rule = {static_cast<uint8_t>(n.code | (next ? 0x40 : 0)), HexBytes(condition)[0]};
            return true;
        }
    }
    *why = "unknown CVM '" + name + "'";
    return false;
}

// Replaces the value in place or appends a new object, so setting a tag twice does not add a
// second one. It does not touch the records: a tag that no record lists stays unlisted until
// "tag", "put" or "record" places it.
void SetObject(Application* app, uint32_t tag, const Bytes& value) {
    for (DataObject& o : app->objects) {
        if (o.tag == tag) {
            o.value = value;
            return;
        }
    }
    app->objects.push_back({tag, value});
}

bool Placed(const Application& app, uint32_t tag) {
    for (const Record& r : app.records) {
        for (uint32_t t : r.tags) {
            if (t == tag) return true;
        }
    }
    return false;
}

Record* FindRecord(Application* app, uint8_t sfi, uint8_t number) {
    for (Record& r : app->records) {
        if (r.sfi == sfi && r.number == number) return &r;
    }
    return nullptr;
}

// Finds the record or appends an empty one, so statements may name records in any order. The
// reference points into the application's list and must not be kept across a call that may add or
// remove records.
Record& RecordAt(Application* app, uint8_t sfi, uint8_t number) {
    if (Record* r = FindRecord(app, sfi, number)) return *r;
    app->records.push_back({sfi, number, false, {}, false, {}});
    return app->records.back();
}

bool SfiRecord(const std::vector<std::string>& w, size_t at, uint8_t* sfi, uint8_t* number,
               std::string* why) {
    long s, n;
    // The size is checked before any word is read. Missing words leave `why` empty and get the
    // general message below, while Number has already described a bad value; this relies on `why`
    // being empty on entry.
    if (w.size() < at + 2 || !Number(w[at], 1, 30, &s, why) ||
        !Number(w[at + 1], 1, 255, &n, why)) {
        if (why->empty()) *why = "an SFI (1-30) and a record number (1-255) are needed";
        return false;
    }
    *sfi = static_cast<uint8_t>(s);
    *number = static_cast<uint8_t>(n);
    return true;
}

// Undoes the packing of a PAN: an odd number of digits is filled up with F, and reading stops
// there. 12 34 5F gives "12345".
std::string Digits(const Bytes& packed) {
    std::string out;
    for (char c : BytesHex(packed)) {
        if (c == 'F') break;
        out += c;
    }
    return out;
}

}  // namespace

// A card has a PSE from the start, with SFI 1; "pse" changes its SFI and "no-pse" removes it.
EmvCardBuilder::EmvCardBuilder() {
    Directory pse;
    pse.name = PseName();
    pse.sfi = 1;
    spec_.directories.push_back(pse);
}

std::shared_ptr<CardBuilder> NewEmvCardBuilder() {
    return std::make_shared<EmvCardBuilder>();
}

std::shared_ptr<BasicCard> EmvCardBuilder::build(const std::vector<uint8_t>& atr,
                                                 std::string* why) const {
    return EmvCard::Build(spec_, atr, why);
}

bool EmvCardBuilder::statement(const std::string& text, std::string* why) {
    const std::vector<std::string> w = Words(text);
    if (w.empty()) {
        *why = "an emv statement is missing";
        return false;
    }
    // Text left from an earlier statement would look like an error here, because the lines below
    // tell an unknown word from a bad statement only by whether `why` is empty.
    why->clear();
    if (cardStatement(w[0], text, why)) return true;
    if (!why->empty()) return false;
    if (app_ == nullptr && ddf_ == nullptr) {
        *why = "unknown emv statement '" + w[0] + "' (or it needs an \"app\" first)";
        return false;
    }
    if (appStatement(w[0], text, why)) return true;
    if (why->empty()) *why = "unknown emv statement '" + w[0] + "'";
    return false;
}

// Statements about the whole card. False with an empty `why` when the word is not one of them.
bool EmvCardBuilder::cardStatement(const std::string& word, const std::string& text,
                                   std::string* why) {
    const std::vector<std::string> w = Words(text);
    long n;
    if (word == "app") {
        Bytes aid;
        if (w.size() < 2 || !Hex(w[1], &aid, why)) return false;
        if (aid.size() < 5 || aid.size() > 16) {
            *why = "an AID is 5 to 16 bytes";
            return false;
        }
        Application app = DefaultApplication(aid);
        // "bare" drops the default objects and records and clears the SDA flag and the AIP, so the
        // scenario must state these itself. The other defaults of DefaultApplication stay.
        if (w.size() > 2 && w[2] == "bare") {
            app.objects.clear();
            app.records.clear();
            app.sdaOn = false;
            app.aip = {0x00, 0x00};
        } else if (w.size() > 2) {
            *why = "unknown app option '" + w[2] + "'";
            return false;
        }
        // Applications and directories take numbers from the same counter, which keeps their order
        // in the scenario although they are stored in two lists. The application is added only
        // after its options were checked, so a refused line adds nothing.
        app.order = order_++;
        spec_.apps.push_back(app);
        app_ = &spec_.apps.back();
        ddf_ = nullptr;
        return true;
    }
    if (word == "ddf") {
        long sfi = 1;
        if (w.size() < 2 || (w.size() > 2 && !Number(w[2], 1, 30, &sfi, why))) {
            if (why->empty()) *why = "ddf needs a name";
            return false;
        }
        Directory d;
        d.name = Name(w[1]);
        d.sfi = static_cast<uint8_t>(sfi);
        d.parent = PseName();
        d.order = order_++;
        spec_.directories.push_back(d);
        // Adding to the list may move its elements, so the pointer is taken after the push.
        // Clearing `app_` makes the following "in" and "fci-tag" lines apply to this directory.
        ddf_ = &spec_.directories.back();
        app_ = nullptr;
        return true;
    }
    if (word == "pse") {
        long sfi = 1;
        if (w.size() > 1 && !Number(w[1], 1, 30, &sfi, why)) return false;
        // An existing PSE only gets the new SFI; a new one is made just when "no-pse" removed it
        // before.
        for (Directory& d : spec_.directories) {
            if (d.name == PseName()) {
                d.sfi = static_cast<uint8_t>(sfi);
                return true;
            }
        }
        Directory pse;
        pse.name = PseName();
        pse.sfi = static_cast<uint8_t>(sfi);
        // Inserting at the front moves the other directories and may reallocate the list, so the
        // current one is remembered by position. A directory at position 0 is found again at
        // position 1.
        const ptrdiff_t at = ddf_ != nullptr ? ddf_ - spec_.directories.data() : -1;
        spec_.directories.insert(spec_.directories.begin(), pse);
        if (at >= 0) ddf_ = &spec_.directories[static_cast<size_t>(at) + 1];
        return true;
    }
    if (word == "no-pse") {
        const ptrdiff_t at = ddf_ != nullptr ? ddf_ - spec_.directories.data() : -1;
        for (size_t i = 0; i < spec_.directories.size(); ++i) {
            if (spec_.directories[i].name != PseName()) continue;
            // Removing the current directory would leave `ddf_` pointing at something else, so
            // this is refused.
            if (at == static_cast<ptrdiff_t>(i)) {
                *why = "the current directory is the PSE";
                return false;
            }
            spec_.directories.erase(spec_.directories.begin() + static_cast<long>(i));
            // Directories after the erased one move down by one place: a current directory at
            // position 1 is at 0 once the PSE at 0 is gone. One before it keeps its place.
            if (at > static_cast<ptrdiff_t>(i))
                ddf_ = &spec_.directories[static_cast<size_t>(at) - 1];
            break;
        }
        return true;
    }
    if (word == "entries-per-record") {
        if (w.size() < 2 || !Number(w[1], 1, 20, &n, why)) return false;
        spec_.entriesPerRecord = static_cast<int>(n);
        return true;
    }
    if (word == "pin") {
        if (w.size() < 2 || w[1].size() < 4 || w[1].size() > 12 ||
            w[1].find_first_not_of("0123456789") != std::string::npos) {
            *why = "a PIN is 4 to 12 digits";
            return false;
        }
        spec_.pin = w[1];
        return true;
    }
    if (word == "no-pin") {
        spec_.pin.clear();
        return true;
    }
    if (word == "pin-tries" || word == "pin-try-limit") {
        if (w.size() < 2 || !Number(w[1], 0, 15, &n, why)) return false;
        if (word == "pin-tries") {
            spec_.pinTries = static_cast<int>(n);
        } else {
            spec_.pinTryLimit = static_cast<int>(n);
        }
        return true;
    }
    if (word == "no-pin-try-counter") {
        spec_.pinTryCounter = false;
        return true;
    }
    if (word == "atc") {
        Bytes atc;
        if (w.size() < 2 || !Hex(w[1], &atc, why)) return false;
        if (atc.size() != 2) {
            *why = "the ATC is 4 hexadecimal digits";
            return false;
        }
        spec_.atc = static_cast<uint16_t>(atc[0] << 8 | atc[1]);
        return true;
    }
    if (word == "get-data") {
        uint32_t tag;
        Bytes value;
        if (w.size() < 3 || !Tag(w[1], &tag, why) || !Hex(w[2], &value, why, true)) {
            if (why->empty()) *why = "get-data needs a tag and a value";
            return false;
        }
        // Entries are appended without looking for the same tag, unlike the objects of an
        // application, so a repeated tag gives two entries.
        spec_.getData.push_back({tag, value});
        return true;
    }
    if (word == "status") {
        static const char* kSteps[] = {"pse", "ddf",      "select", "dir-record",  "record",
                                       "gpo", "get-data", "verify", "generate-ac", "get-response"};
        Bytes sw;
        if (w.size() < 3 || !Hex(w[2], &sw, why) || sw.size() != 2) {
            if (why->empty())
                *why = "status needs a command and a status word (4 hexadecimal digits)";
            return false;
        }
        // A command is either two hexadecimal digits or one of the step names.
        bool known = w[1].size() == 2 && IsHex(w[1]);
        for (const char* step : kSteps) known = known || w[1] == step;
        if (!known) {
            *why = "unknown command '" + w[1] + "'";
            return false;
        }
        // Stays 0 when the statement gives no count; a count that is given starts at 1, so the two
        // cases remain distinct.
        long nth = 0;
        if (w.size() > 3 && !Number(w[3], 1, 1000, &nth, why)) return false;
        std::string what = w[1];
        // Gives hexadecimal codes one spelling: "b2" is stored as "B2". The step names keep their
        // lower case; even "ddf", made only of hexadecimal letters, fails IsHex because its length
        // is odd.
        if (IsHex(what)) {
            for (char& c : what) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        spec_.statuses.push_back(
            {what, static_cast<uint16_t>(sw[0] << 8 | sw[1]), static_cast<int>(nth)});
        return true;
    }
    if (word == "answer") {
        if (w.size() < 3) {
            *why = "answer needs a command and an answer";
            return false;
        }
        AnswerRow row;
        std::string command = w[1];
        // A trailing "*" marks the command as a prefix and is removed before the digits are read:
        // "00A4*" is stored as 00 A4 with `prefix` set.
        row.prefix = !command.empty() && command.back() == '*';
        if (row.prefix) command.pop_back();
        if (!Hex(command, &row.command, why) || !Hex(w[2], &row.answer, why)) return false;
        if (row.answer.size() < 2) {
            *why = "an answer ends with a status word";
            return false;
        }
        spec_.answers.push_back(row);
        return true;
    }
    return false;
}

// Derives tag 57 from the PAN, expiry and service code objects, so that the three agree after one
// of them changes. Expiry 30 12 31 gives "3012" and service code 02 01 gives "201"; the same
// values serve when an object is absent. It needs a current application. Only "pan", "expiry" and
// "service-code" call it, so a tag 57 set by hand lasts only until the next of these.
void EmvCardBuilder::rebuildTrack2() {
    std::string pan, yymm = "3012", service = "201";
    for (const DataObject& o : app_->objects) {
        if (o.tag == 0x5A) pan = Digits(o.value);
        if (o.tag == 0x5F24 && o.value.size() >= 2) yymm = BytesHex(o.value).substr(0, 4);
        if (o.tag == 0x5F30 && o.value.size() == 2) service = BytesHex(o.value).substr(1, 3);
    }
    SetObject(app_, 0x57, Track2(pan, yymm, service));
}

// Statements about the current application (or, for "in" and "fci-tag", directory).
bool EmvCardBuilder::appStatement(const std::string& word, const std::string& text,
                                  std::string* why) {
    const std::vector<std::string> w = Words(text);
    auto need = [&](size_t count, const char* what) {
        if (w.size() >= count) return true;
        *why = std::string(word) + " needs " + what;
        return false;
    };
    if (word == "in") {
        if (!need(2, "a directory name or none")) return false;
        // An empty parent stands for "none". Whether the named directory exists is not checked
        // here, so it may be defined later.
        const Bytes parent = w[1] == "none" ? Bytes{} : Name(w[1]);
        if (app_ != nullptr) {
            app_->parent = parent;
        } else {
            ddf_->parent = parent;
        }
        return true;
    }
    if (word == "fci-tag") {
        uint32_t tag;
        Bytes value;
        if (!need(3, "a tag and a value") || !Tag(w[1], &tag, why) ||
            !Hex(w[2], &value, why, true)) {
            return false;
        }
        (app_ != nullptr ? app_->fciExtra : ddf_->fciExtra).push_back({tag, value});
        return true;
    }
    // From here on the code uses `a` without further checks. With a directory as the target, only
    // the two words above are accepted.
    if (app_ == nullptr) {
        *why = "'" + word + "' is about an application: it needs an \"app\" first";
        return false;
    }
    Application& a = *app_;
    long n;
    Bytes bytes;
    uint32_t tag;
    uint8_t sfi, number;
    if (word == "label" || word == "preferred-name") {
        const std::string t = ScenarioRest(text, 1);
        if (t.empty() || t.size() > 16) {
            *why = word + " is 1 to 16 characters";
            return false;
        }
        (word == "label" ? a.label : a.preferredName) = t;
    } else if (word == "priority") {
        if (!need(2, "a number") || !Number(w[1], 0, 15, &n, why)) return false;
        a.priority = static_cast<int>(n);
        // Set afresh each time: a later "priority" without "confirm" turns the confirmation off
        // again.
        a.confirm = w.size() > 2 && w[2] == "confirm";
    } else if (word == "blocked") {
        a.blocked = true;
    } else if (word == "pdol") {
        if (!need(2, "a DOL") || !Hex(w[1], &a.pdol, why, true)) return false;
    } else if (word == "gpo") {
        if (!need(3, "format 1 or 2") || w[1] != "format" || !Number(w[2], 1, 2, &n, why)) {
            if (why->empty()) *why = "gpo format 1 or gpo format 2";
            return false;
        }
        a.gpoFormat = static_cast<int>(n);
    } else if (word == "no-gpo") {
        a.gpo = false;
    } else if (word == "aip") {
        // Replaces the whole AIP, including the bit that "sda on" sets, so the order of these two
        // statements matters.
        if (!need(2, "2 bytes") || !Hex(w[1], &a.aip, why)) return false;
    } else if (word == "afl") {
        if (!need(2, "entries") || !Hex(w[1], &a.afl, why, true)) return false;
    } else if (word == "tag") {
        if (!need(3, "a tag and a value") || !Tag(w[1], &tag, why) ||
            !Hex(w[2], &bytes, why, true)) {
            return false;
        }
        SetObject(&a, tag, bytes);
        // An explicit place is added to the places the tag already has. Without one, a tag that
        // some record lists only gets its new value.
        if (w.size() > 3) {
            if (!SfiRecord(w, 3, &sfi, &number, why)) return false;
            RecordAt(&a, sfi, number).tags.push_back(tag);
        } else if (!Placed(a, tag)) {
            // A new object goes into the second record of the layout (the first when there is
            // only one; a record SFI 1 record 1 when there is none).
            Record& r = a.records.size() > 1 ? a.records[1]
                        : a.records.empty()  ? RecordAt(&a, 1, 1)
                                             : a.records[0];
            r.tags.push_back(tag);
        }
    } else if (word == "no-tag") {
        if (!need(2, "a tag") || !Tag(w[1], &tag, why)) return false;
        // Only the value goes; records that list the tag keep it in their lists.
        std::erase_if(a.objects, [tag](const DataObject& o) { return o.tag == tag; });
    } else if (word == "put") {
        if (!need(4, "a tag, an SFI and a record number") || !Tag(w[1], &tag, why) ||
            !SfiRecord(w, 2, &sfi, &number, why)) {
            return false;
        }
        // Adds the tag to the end of the record's list and leaves its value alone, so the object
        // may be defined before or after this line.
        RecordAt(&a, sfi, number).tags.push_back(tag);
    } else if (word == "record") {
        if (!SfiRecord(w, 1, &sfi, &number, why)) return false;
        Record& r = RecordAt(&a, sfi, number);
        // The statement describes the record anew: old tags, the raw flag and the SDA mark are
        // dropped, and the tags follow in the order written. The word "sda" may stand anywhere
        // among them.
        r.tags.clear();
        r.raw = false;
        r.sda = false;
        for (size_t i = 3; i < w.size(); ++i) {
            if (w[i] == "sda") {
                r.sda = true;
                continue;
            }
            if (!Tag(w[i], &tag, why)) return false;
            r.tags.push_back(tag);
        }
    } else if (word == "raw-record") {
        if (!SfiRecord(w, 1, &sfi, &number, why)) return false;
        if (!need(4, "the record's bytes") || !Hex(w[3], &bytes, why, true)) return false;
        Record& r = RecordAt(&a, sfi, number);
        // The tag list is kept beside the raw bytes; a later "record" statement switches back to
        // tags.
        r.raw = true;
        r.rawData = bytes;
    } else if (word == "no-record") {
        if (!SfiRecord(w, 1, &sfi, &number, why)) return false;
        // Removing a record that does not exist is not an error.
        std::erase_if(a.records,
                      [&](const Record& r) { return r.sfi == sfi && r.number == number; });
    } else if (word == "no-records") {
        a.records.clear();
    } else if (word == "pan") {
        if (!need(2, "digits") || w[1].size() < 12 || w[1].size() > 19 ||
            w[1].find_first_not_of("0123456789") != std::string::npos) {
            *why = "a PAN is 12 to 19 digits";
            return false;
        }
        std::string digits = w[1];
        // Two digits go into a byte, so an odd PAN is filled up with F: 19 digits become 10 bytes.
        // Digits() drops the F again when track 2 is rebuilt.
        if (digits.size() % 2 != 0) digits += 'F';
        SetObject(&a, 0x5A, HexBytes(digits));
        rebuildTrack2();
    } else if (word == "expiry") {
        if (!need(2, "YYMMDD") || w[1].size() != 6 ||
            w[1].find_first_not_of("0123456789") != std::string::npos) {
            *why = "expiry needs YYMMDD";
            return false;
        }
        SetObject(&a, 0x5F24, HexBytes(w[1]));
        rebuildTrack2();
    } else if (word == "service-code") {
        if (!need(2, "3 digits") || w[1].size() != 3 ||
            w[1].find_first_not_of("0123456789") != std::string::npos) {
            *why = "a service code is 3 digits";
            return false;
        }
        // Three digits are stored in two bytes with a leading zero: "201" becomes 02 01.
        // rebuildTrack2 skips that zero.
        SetObject(&a, 0x5F30, HexBytes("0" + w[1]));
        rebuildTrack2();
    } else if (word == "name") {
        const std::string t = ScenarioRest(text, 1);
        if (t.empty()) return need(2, "a text");
        SetObject(&a, 0x5F20, Bytes(t.begin(), t.end()));
    } else if (word == "country") {
        if (!need(2, "3 digits") || w[1].size() != 3 ||
            w[1].find_first_not_of("0123456789") != std::string::npos) {
            *why = "a country code is 3 digits";
            return false;
        }
        SetObject(&a, 0x5F28, HexBytes("0" + w[1]));
    } else if (word == "psn") {
        if (!need(2, "2 digits") || w[1].size() != 2 || !IsHex(w[1])) {
            *why = "a PAN sequence number is 2 digits";
            return false;
        }
        SetObject(&a, 0x5F34, HexBytes(w[1]));
    } else if (word == "cvm") {
        // Each rule adds two bytes after the eight bytes of amounts: "cvm plain-pin+next no-cvm"
        // gives eight zero bytes, then 41 00 1F 00. The list is stored only after every rule was
        // read, so a bad rule leaves the old list in place.
        Bytes list(8, 0x00);  // amounts X and Y
        for (size_t i = 1; i < w.size(); ++i) {
            Bytes rule;
            if (!CvRule(w[i], &rule, why)) return false;
            Append(&list, rule);
        }
        SetObject(&a, 0x8E, list);
    } else if (word == "sda") {
        if (!need(2, "on or off") || (w[1] != "on" && w[1] != "off")) {
            *why = "sda on or sda off";
            return false;
        }
        // The flag and the AIP bit 0x40, which announces SDA to the terminal, change together: 1C
        // becomes 5C with "on" and 1C again with "off". The other AIP bits are kept.
        a.sdaOn = w[1] == "on";
        if (a.sdaOn) {
            a.aip[0] |= 0x40;
        } else if (!a.aip.empty()) {
            a.aip[0] &= static_cast<uint8_t>(~0x40);
        }
    } else if (word == "ca-key" || word == "issuer-key") {
        if (!need(2, "a key name")) return false;
        // Looking the key up now reports a wrong name at its own line. The two key lengths are
        // compared only in SdaSign, because either key may still change.
        if (keys::TestRsaKey(w[1]) == nullptr) {
            *why = "unknown key '" + w[1] + "'";
            return false;
        }
        (word == "ca-key" ? a.sda.caKey : a.sda.issuerKey) = w[1];
    } else if (word == "ca-index") {
        if (!need(2, "a byte") || !Hex(w[1], &bytes, why) || bytes.size() != 1) {
            if (why->empty()) *why = "a CA index is 2 hexadecimal digits";
            return false;
        }
        // From now on this index replaces the key's own, also when a later "ca-key" picks another
        // key.
        a.sda.caIndex = bytes[0];
    } else if (word == "cert-expiry") {
        if (!need(2, "MMYY") || w[1].size() != 4) {
            *why = "cert-expiry needs MMYY";
            return false;
        }
        // Month before year, unlike the YYMMDD of "expiry". Only the length is checked, so "1A49"
        // is accepted and gives a date with a non-digit.
        a.sda.expiry = w[1];
    } else if (word == "cert-serial" || word == "issuer-id" || word == "dac") {
        // These are the field widths that SdaSign uses, so its resizing leaves the values
        // unchanged.
        const size_t size = word == "cert-serial" ? 3 : word == "issuer-id" ? 4 : 2;
        if (!need(2, "bytes") || !Hex(w[1], &bytes, why) || bytes.size() != size) {
            if (why->empty()) *why = word + " is " + std::to_string(size) + " bytes";
            return false;
        }
        (word == "cert-serial" ? a.sda.serial
         : word == "issuer-id" ? a.sda.issuerId
                               : a.sda.dac) = bytes;
    } else if (word == "sda-break") {
        if (!need(2, "a break name")) return false;
        for (size_t i = 1; i < w.size(); ++i) {
            if (!SdaBreakKnown(w[i])) {
                *why = "unknown SDA break '" + w[i] + "'";
                return false;
            }
            // Breaks add up over several statements, and repeating a name changes nothing because
            // they are kept in a set.
            a.sda.breaks.insert(w[i]);
        }
    } else if (word == "ac") {
        if (!need(3, "format 1 or 2") || w[1] != "format" || !Number(w[2], 1, 2, &n, why)) {
            if (why->empty()) *why = "ac format 1 or ac format 2";
            return false;
        }
        a.acFormat = static_cast<int>(n);
    } else if (word == "decision") {
        static const struct {
            const char* name;
            AcType type;
        } kTypes[] = {
            {"aac", AcType::Aac}, {"tc", AcType::Tc}, {"arqc", AcType::Arqc}, {"aar", AcType::Aar}};
        bool found = false;
        for (const auto& t : kTypes) {
            // Testing the size here lets a missing word end in the same message as an unknown one.
            if (w.size() > 1 && w[1] == t.name) {
                a.decision = t.type;
                found = true;
            }
        }
        if (!found) {
            *why = "decision aac, tc, arqc or aar";
            return false;
        }
    } else if (word == "cid" || word == "cid-bits" || word == "key-index" ||
               word == "cryptogram-version") {
        if (!need(2, "a byte") || !Hex(w[1], &bytes, why) || bytes.size() != 1) {
            if (why->empty()) *why = word + " is 2 hexadecimal digits";
            return false;
        }
        // The four words share one parse and check; just one of these lines applies.
        if (word == "cid") a.cid = bytes[0];
        if (word == "cid-bits") a.cidBits = bytes[0];
        if (word == "key-index") a.keyIndex = bytes[0];
        if (word == "cryptogram-version") a.cryptogramVersion = bytes[0];
    } else if (word == "imk") {
        if (!need(2, "32 hexadecimal digits") || !keys::KeyFromHex(w[1], &a.imk)) {
            *why = "an issuer master key is 32 hexadecimal digits";
            return false;
        }
    } else if (word == "cvr" || word == "iad") {
        if (!need(2, "bytes") || !Hex(w[1], word == "cvr" ? &a.cvr : &a.iad, why)) return false;
    } else if (word == "tamper-ac") {
        a.tamperAc = true;
    } else {
        // `why` is still empty here, which makes `statement` report the word as unknown.
        return false;
    }
    return true;
}

}  // namespace sim::emv

/*
 * Simulates smart cards that answer a command with data and a two-byte status. BasicCard::transmit
 * records the command and passes it to CardProcedure::exchange, which calls back into the card's
 * respond for the full answer and then shapes it: cut to Le or, with t0Procedure set, turned into
 * 61 xx and 6C xx steps. ScriptedCard answers from a table, Iso7816Card by parsing the command and
 * running a handler over its files. Cards therefore return whole answers and leave the lengths to
 * exchange.
 */
#include "core/virtual_card.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace sim {

// Blanks are skipped even inside a pair, any other character that is not a digit ends the text,
// and an unpaired last digit is dropped: "3B 6" gives the single byte 3B.
std::vector<uint8_t> HexBytes(const std::string& hex) {
    std::vector<uint8_t> out;
    int high = -1;
    for (char ch : hex) {
        int v;
        if (ch >= '0' && ch <= '9') {
            v = ch - '0';
        } else if (ch >= 'A' && ch <= 'F') {
            v = ch - 'A' + 10;
        } else if (ch >= 'a' && ch <= 'f') {
            v = ch - 'a' + 10;
        } else if (std::isspace(static_cast<unsigned char>(ch))) {
            continue;
        } else {
            break;
        }
        // high holds the first digit of a pair, -1 when none is waiting. For "3B" it is 3, then 3
        // << 4 | 11 gives 0x3B.
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

std::string BytesHex(const std::vector<uint8_t>& bytes) {
    std::string out;
    // Two digits and the terminator that snprintf writes.
    char buf[3];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        out += buf;
    }
    return out;
}

namespace {

std::vector<uint8_t> WithSw(std::vector<uint8_t> data, uint16_t sw) {
    data.push_back(static_cast<uint8_t>(sw >> 8));
    data.push_back(static_cast<uint8_t>(sw));
    return data;
}

}  // namespace

std::vector<uint8_t> VirtualCard::answerBytes() const {
    std::vector<uint8_t> bytes = atr();
    if (bytes.size() > 15) bytes.resize(15);
    return bytes;
}

std::vector<uint8_t> CardProcedure::exchange(
    const Apdu& command, const std::function<std::vector<uint8_t>(const Apdu&)>& handler) {
    // GET RESPONSE after a 61 xx: hand out the held data, xx bytes at a time.
    if (command.size() >= 4 && command[1] == 0xC0 && !pending_.empty()) {
        const size_t want = command.size() >= 5 ? (command[4] == 0 ? 256 : command[4]) : 256;
        std::vector<uint8_t> data = pending_;
        // pending_ keeps the status behind the data and is stored only when there is data, so it
        // has at least 3 bytes here.
        const uint8_t sw1 = data[data.size() - 2], sw2 = data[data.size() - 1];
        data.resize(data.size() - 2);
        // With 300 bytes held and Le 00, this hands out 256 and keeps 44 with the status,
        // answering 61 2C. The next GET RESPONSE fetches the 44 and the real status.
        if (data.size() > want) {
            std::vector<uint8_t> part(data.begin(), data.begin() + want);
            std::vector<uint8_t> rest(data.begin() + want, data.end());
            const size_t left = rest.size();
            rest.push_back(sw1);
            rest.push_back(sw2);
            pending_ = rest;
            return WithSw(part, static_cast<uint16_t>(0x6100 | (left >= 256 ? 0 : left)));
        }
        pending_.clear();
        data.push_back(sw1);
        data.push_back(sw2);
        return data;
    }
    // Held data survives only until the next command, so GET RESPONSE must follow the 61 xx
    // directly.
    pending_.clear();
    std::vector<uint8_t> full = handler(command);
    if (full.empty()) return full;  // no answer at all
    // One byte cannot hold a status, so the answer is replaced by 6F00.
    if (full.size() < 2) return WithSw({}, 0x6F00);
    const size_t dataLen = full.size() - 2;
    const uint8_t sw1 = full[dataLen];
    // 62 and 63 are warnings that may come with data; answers with other statuses pass through
    // unshaped.
    const bool success = sw1 == 0x90 || sw1 == 0x62 || sw1 == 0x63;
    if (dataLen == 0 || !success) return full;
    // Case 4 (command data present): T=0 sends no data with the status; announce it.
    if (t0Procedure && command.size() > 5) {
        pending_ = full;
        return WithSw({}, static_cast<uint16_t>(0x6100 | (dataLen >= 256 ? 0 : dataLen)));
    }
    // Case 2: Le decides. T=0 refuses a wrong Le with 6C xx; otherwise Le cuts the data.
    if (command.size() == 5) {
        const size_t le = command[4] == 0 ? 256 : command[4];
        // Nothing is held for a 6C xx: the command has to be sent again with the right Le and runs
        // the handler a second time. For 20 bytes of data, Le 00 counts as 256 and is answered 6C
        // 14.
        if (t0Procedure && le != dataLen) {
            return WithSw({}, static_cast<uint16_t>(0x6C00 | (dataLen >= 256 ? 0 : dataLen)));
        }
        // The status must follow the cut data: Le 8 on 20 bytes gives 8 bytes and the two status
        // bytes. A larger Le returns all there is.
        if (le < dataLen) {
            std::vector<uint8_t> cut(full.begin(), full.begin() + le);
            cut.push_back(full[dataLen]);
            cut.push_back(full[dataLen + 1]);
            return cut;
        }
    }
    return full;
}

// ---------------------------------------------------------------------------------------------

std::vector<uint8_t> DefaultAtr() {
    // The same nine bytes as the atrHex default in Scenario::Card; they are separate copies, so
    // change both together.
    return {0x3B, 0x65, 0x00, 0x00, 0x9C, 0x11, 0x01, 0x01, 0x03};
}

BasicCard::BasicCard(std::vector<uint8_t> atr) : atr_(std::move(atr)) {}

std::vector<uint8_t> BasicCard::powerOn() {
    powered_ = true;
    procedure_.reset();
    // Runs after powered_ is set, so atr() already gives the answer to reset inside the hook.
    onPowerOn();
    return atr_;
}

void BasicCard::powerOff() {
    powered_ = false;
}

std::vector<uint8_t> BasicCard::atr() const {
    return powered_ ? atr_ : std::vector<uint8_t>{};
}

std::vector<uint8_t> BasicCard::transmit(const Apdu& command) {
    // Recorded before exchange, so the list also holds GET RESPONSE commands that respond never
    // sees.
    commands_.push_back(command);
    return procedure_.exchange(command, [this](const Apdu& c) { return respond(c); });
}

// ---------------------------------------------------------------------------------------------

ScriptedCard& ScriptedCard::on(const std::string& commandHex, const std::string& answerHex) {
    // "00A40400*" matches any command that starts with these 4 bytes; without the '*' only the
    // 4-byte command itself matches.
    const bool prefix = !commandHex.empty() && commandHex.back() == '*';
    rows_.push_back({HexBytes(prefix ? commandHex.substr(0, commandHex.size() - 1) : commandHex),
                     prefix, HexBytes(answerHex)});
    return *this;
}

std::vector<uint8_t> ScriptedCard::respond(const Apdu& c) {
    // The first matching row wins, so a specific row must be added before a wider prefix.
    for (const Row& row : rows_) {
        const bool match = row.prefix
                               ? c.size() >= row.command.size() &&
                                     std::equal(row.command.begin(), row.command.end(), c.begin())
                               : c == row.command;
        if (match) return row.answer;
    }
    return WithSw({}, SW_INS_UNKNOWN);
}

// ---------------------------------------------------------------------------------------------

Iso7816Card::Iso7816Card(std::vector<uint8_t> atr) : BasicCard(std::move(atr)) {
    // The handlers capture this, so they are tied to this very object. A later handle call for the
    // same instruction replaces the one set here.
    handle(0xA4, [this](const Command& c) { return select(c); });
    handle(0xB2, [this](const Command& c) { return readRecord(c); });
    handle(0xB0, [this](const Command& c) { return readBinary(c); });
}

void Iso7816Card::handle(uint8_t ins, Handler handler) {
    handlers_[ins] = std::move(handler);
}

Iso7816Card::File& Iso7816Card::addFile(const File& file) {
    // Each file has its own allocation, so the returned reference and current_ stay valid while
    // files_ grows.
    files_.push_back(std::make_unique<File>(file));
    return *files_.back();
}

bool Iso7816Card::Parse(const Apdu& apdu, Command* out) {
    if (apdu.size() < 4) return false;
    *out = Command{apdu[0], apdu[1], apdu[2], apdu[3], {}, false, 0};
    if (apdu.size() == 4) return true;  // case 1
    const size_t p3 = apdu[4];
    if (apdu.size() == 5) {  // case 2
        out->hasLe = true;
        out->le = p3 == 0 ? 256 : static_cast<int>(p3);
        return true;
    }
    // A zero here with more bytes behind it is not a short length and is refused. 00 A4 00 00 02
    // 3F 00 has 5 + 2 bytes and is case 3; one more byte makes it case 4.
    if (p3 == 0 || apdu.size() < 5 + p3) return false;
    out->data.assign(apdu.begin() + 5, apdu.begin() + 5 + static_cast<long>(p3));
    if (apdu.size() == 5 + p3) return true;   // case 3
    if (apdu.size() != 6 + p3) return false;  // case 4 has exactly one Le byte
    out->hasLe = true;
    out->le = apdu.back() == 0 ? 256 : apdu.back();
    return true;
}

std::vector<uint8_t> Iso7816Card::respond(const Apdu& apdu) {
    Command c;
    if (!Parse(apdu, &c)) return WithSw({}, SW_WRONG_LENGTH);
    auto it = handlers_.find(c.ins);
    if (it == handlers_.end()) return WithSw({}, SW_INS_UNKNOWN);
    Response r = it->second(c);
    return WithSw(r.data, r.sw);
}

Iso7816Card::Response Iso7816Card::select(const Command& c) {
    const File* found = nullptr;
    for (const auto& f : files_) {
        // The data may be just the beginning of a name; among several matches the file added first
        // is taken.
        const bool byName = c.p1 == 0x04 && !f->name.empty() && c.data.size() <= f->name.size() &&
                            !c.data.empty() &&
                            std::equal(c.data.begin(), c.data.end(), f->name.begin());
        const bool byId = c.p1 != 0x04 && c.data.size() == 2 &&
                          f->fid == static_cast<uint16_t>(c.data[0] << 8 | c.data[1]);
        if (byName || byId) {
            found = f.get();
            break;
        }
    }
    // A failed selection leaves current_ as it was.
    if (found == nullptr) return {{}, SW_NOT_FOUND};
    current_ = found;
    return {found->fci, SW_OK};
}

Iso7816Card::Response Iso7816Card::readRecord(const Command& c) {
    const File* ef = nullptr;
    // The upper five bits of P2 hold the SFI and the lower three the mode: 0x14 means SFI 2 and
    // mode 4, a record number in P1.
    const uint8_t sfi = c.p2 >> 3;
    if (sfi == 0) {
        ef = current_;
    } else {
        for (const auto& f : files_) {
            if (!f->isDf && f->sfi == sfi) ef = f.get();
        }
    }
    if (ef == nullptr) return {{}, sfi == 0 ? SW_NO_CURRENT_EF : SW_NOT_FOUND};
    if ((c.p2 & 0x07) != 0x04) return {{}, SW_WRONG_P1P2};
    // Records count from 1, so 0 must be refused before the index p1 - 1 is formed.
    if (c.p1 == 0 || c.p1 > ef->records.size()) return {{}, SW_RECORD_NOT_FOUND};
    return {ef->records[c.p1 - 1], SW_OK};
}

Iso7816Card::Response Iso7816Card::readBinary(const Command& c) {
    if (current_ == nullptr || current_->isDf) return {{}, SW_NO_CURRENT_EF};
    // 15 bits of offset: P1 01 and P2 2C give 256 + 44 = 300.
    const size_t offset = static_cast<size_t>((c.p1 & 0x7F) << 8 | c.p2);
    // An offset equal to the size passes and gives no data with SW_OK. Otherwise everything up to
    // the end is returned, and exchange cuts it to Le.
    if (offset > current_->body.size()) return {{}, SW_WRONG_P1P2};
    return {std::vector<uint8_t>(current_->body.begin() + static_cast<long>(offset),
                                 current_->body.end()),
            SW_OK};
}

}  // namespace sim

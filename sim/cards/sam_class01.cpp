// The simulated class-01 security module (CLA 01).
//
// Files by identifier: 0000 the master file, the key files 6F62, 6F52 and 6F82, and CC40 with 8
// bytes of module information. The master file and each key file have a key record C3 (chosen
// with the one-byte identifier C3 after the file): keys 0 to 7 and 2 bytes read back after its
// selection (C3 and the key version flags). After reset the master file is selected.
//
//   01 A4 P1 00 Lc id     select (P1 not examined); a missing file: 6A 82
//   01 A0 00 00 Le        after selecting C3: its 2 bytes
//   01 86 00 00 08 D      put data: D is the data of the next derivation and the starting value
//                         of the next MAC
//   01 E8 P1 P2 00        derive: the first derivation after a selection starts from key P1 of
//                         the selected key record, every further one from the current key;
//                         current = Diversify(start, D). No key record selected or nothing
//                         put: 69 85
//   01 4E 00 P2 Lc data cryptogram   90 00 when Mac(current, data, D) is the cryptogram, else
//                         6A 80; no current key: 69 85
//   01 54 00 P2 Lc data   computes Mac(current, data, D) and keeps it; 01 5A 00 00 08 gives it
//   01 B0 hi lo n         after selecting CC40: n bytes from the offset (beyond the file: 6B 00)
#include "cards/sam.h"
#include "cards/statement_words.h"

namespace sim {
namespace {

constexpr uint16_t kInfoFile = 0xCC40;
constexpr uint16_t kKeyRecord = 0xC300;

using Response = Iso7816Card::Response;

bool IsKeyFile(uint16_t file) {
    return file == keys::kMasterFile || file == keys::kEmvKeyFile || file == keys::kPurseKeyFile ||
           file == keys::kChipPurseKeyFile;
}

bool ParseFile(const std::string& text, uint16_t* file) {
    unsigned v;
    if (!HexNumber(text, 4, &v) || !IsKeyFile(static_cast<uint16_t>(v))) return false;
    *file = static_cast<uint16_t>(v);
    return true;
}

}  // namespace

std::vector<uint8_t> Class01Sam::DefaultAtr() {
    // T=0, TB1 and TC1, ten historical bytes: 14 bytes in all.
    return {0x3B, 0x6A, 0x00, 0x00, 0x09, 0x53, 0x41, 0x4D, 0x2D, 0x43, 0x4C, 0x30, 0x31, 0x00};
}

Class01Sam::Class01Sam(const SamSpec& spec)
    : SamCard(spec.atr.empty() ? DefaultAtr() : spec.atr, spec) {}

void Class01Sam::onPowerOn() {
    file_ = keys::kMasterFile;
    recordSelected_ = false;
    derivedSinceSelect_ = false;
    put_.reset();
    current_.reset();
    computed_.reset();
}

Response Class01Sam::select(const Iso7816Card::Command& c) {
    if (c.data.empty() || c.data.size() > 2) return {{}, SW_WRONG_LENGTH};
    const uint16_t id =
        static_cast<uint16_t>(c.data[0] << 8 | (c.data.size() == 2 ? c.data[1] : 0x00));
    if (id == kKeyRecord) {
        if (!IsKeyFile(file_)) return {{}, SW_NOT_FOUND};
        recordSelected_ = true;
    } else if (IsKeyFile(id) || id == kInfoFile) {
        file_ = id;
        recordSelected_ = false;
    } else {
        return {{}, SW_NOT_FOUND};
    }
    // A selection starts a new chain of derivations.
    derivedSinceSelect_ = false;
    current_.reset();
    return {{}, SW_OK};
}

Response Class01Sam::derive(const Iso7816Card::Command& c) {
    if (!recordSelected_ || !put_) return {{}, 0x6985};
    keys::Key start;
    if (derivedSinceSelect_ && current_) {
        start = *current_;
    } else {
        if (c.p1 > 7) return {{}, 0x6A86};
        start = spec().keys.recordKey(file_, c.p1);
    }
    current_ = keys::Diversify(start, *put_);
    derivedSinceSelect_ = true;
    return {{}, SW_OK};
}

Response Class01Sam::command(const Iso7816Card::Command& c) {
    const keys::Block iv = put_.value_or(keys::Block{});
    switch (c.ins) {
        case 0xA4:
            return select(c);
        case 0xA0: {
            if (!recordSelected_) return {{}, SW_NO_CURRENT_EF};
            const std::array<uint8_t, 2> flags = spec().keys.flags(file_);
            return {{flags.begin(), flags.end()}, SW_OK};
        }
        case 0x86:
            if (c.data.size() != 8 || c.hasLe) return {{}, SW_WRONG_LENGTH};
            put_ = keys::ToBlock(c.data);
            return {{}, SW_OK};
        case 0xE8:
            return derive(c);
        case 0x4E:
            return {{}, Verify(current_, c.data, iv, 0x6A80)};
        case 0x54:
            if (c.data.empty()) return {{}, SW_WRONG_LENGTH};
            if (!current_) return {{}, 0x6985};
            computed_ = keys::Mac(*current_, c.data, iv);
            return {{}, SW_OK};
        case 0x5A:
            if (!computed_) return {{}, 0x6985};
            return {{computed_->begin(), computed_->end()}, SW_OK};
        case 0xB0: {
            if (file_ != kInfoFile) return {{}, SW_NO_CURRENT_EF};
            const size_t offset = static_cast<size_t>(c.p1 << 8 | c.p2);
            const size_t n = c.hasLe ? static_cast<size_t>(c.le) : 0;
            if (offset + n > spec().info.size()) return {{}, SW_WRONG_P1P2};
            return {{spec().info.begin() + static_cast<long>(offset),
                     spec().info.begin() + static_cast<long>(offset + n)},
                    SW_OK};
        }
        default:
            return {{}, SW_INS_UNKNOWN};
    }
}

// "sam key FILE N HEX", "sam key-flags FILE HEX", "sam info HEX".
bool Class01SamStatement(const std::vector<std::string>& words, SamSpec* spec, std::string* why) {
    const std::string what = words.size() > 1 ? words[1] : "";
    uint16_t file;
    if (what == "key" && words.size() == 5) {
        keys::Key key;
        if (!ParseFile(words[2], &file) || words[3].size() != 1 || words[3][0] < '0' ||
            words[3][0] > '7' || !keys::KeyFromHex(words[4], &key)) {
            *why =
                "sam key needs a key file (0000, 6F62, 6F52, 6F82), a key number 0-7 and 32 "
                "hexadecimal digits";
            return false;
        }
        spec->keys.setRecordKey(file, static_cast<uint8_t>(words[3][0] - '0'), key);
        return true;
    }
    if (what == "key-flags" && words.size() == 4) {
        const std::vector<uint8_t> flags = HexBytes(words[3]);
        if (!ParseFile(words[2], &file) || flags.size() != 2 || words[3].size() != 4) {
            *why = "sam key-flags needs a key file and 2 bytes in hexadecimal";
            return false;
        }
        spec->keys.versionFlags[file] = {flags[0], flags[1]};
        return true;
    }
    if (what == "info" && words.size() == 3) {
        const std::vector<uint8_t> info = HexBytes(words[2]);
        if (info.size() != 8 || words[2].size() != 16) {
            *why = "sam info needs 8 bytes in hexadecimal";
            return false;
        }
        spec->info = info;
        return true;
    }
    return false;
}

}  // namespace sim

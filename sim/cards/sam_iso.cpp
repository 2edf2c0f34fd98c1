// The simulated interindustry security module (CLA 00, ISO/IEC 7816-4 and 7816-8 commands).
//
// Its answer to reset is 15 bytes long and ends 83 90 00. Master keys by key reference; the
// first identification byte of DF50 names the key for purse card authentication, the second
// the key for chip purse authentication.
//
//   00 A4 00 00 00        the master file: FCI 6F (84 3F00, A5 (DF50 identification bytes))
//   00 22 41 A4|B4 data   MANAGE SECURITY ENVIRONMENT, SET: 84 01 key reference (required),
//                         94 nn diversification data (8 or 16 bytes), 87 08 starting value;
//                         current = the master key diversified by each 8-byte block of the 94
//                         data in turn; starting value the 87 value, or zeros. An unknown key
//                         reference: 6A 88
//   00 84 00 00 08        GET CHALLENGE: the scenario's challenges in turn, then random ones
//                         (another Le: 6C 08)
//   00 82 00 00 Lc data cryptogram   EXTERNAL AUTHENTICATE: 90 00 when Mac(current, data,
//                         starting value) is the cryptogram, else 63 00
//   00 2A 8E 80 Lc data   compute cryptographic checksum: Mac(current, data, starting value)
// Without a current key the last three answer 69 85.
#include "cards/card_bytes.h"
#include "cards/sam.h"
#include "cards/statement_words.h"

namespace sim {
namespace {

using Response = Iso7816Card::Response;

}  // namespace

std::vector<uint8_t> IsoSam::DefaultAtr(bool wrongTail) {
    // T=0, TB1 and TC1, eleven historical bytes ending with the status 83 9x 00.
    return {0x3B, 0x6B, 0x00, 0x00, 0x80, 0x65, 0xA2,
            0x01, 0x01, 0x01, 0x3D, 0x72, 0x83, static_cast<uint8_t>(wrongTail ? 0xA5 : 0x90),
            0x00};
}

IsoSam::IsoSam(const SamSpec& spec)
    : SamCard(
          [&spec] {
              std::vector<uint8_t> atr =
                  spec.atr.empty() ? DefaultAtr(spec.faults.wrongAtrTail) : spec.atr;
              if (spec.faults.wrongAtrTail && atr.size() >= 15) atr[13] = 0xA5;
              return atr;
          }(),
          spec),
      random_(std::random_device{}()) {}

void IsoSam::onPowerOn() {
    current_.reset();
    iv_ = {};
    ivFromChallenge_ = false;
}

std::vector<uint8_t> IsoSam::fci() const {
    const SamFaults::Fci shape = spec().faults.fci;
    std::vector<uint8_t> proprietary;
    if (shape == SamFaults::Fci::NoDf50) {
        PutTlv(&proprietary, {0xDF, 0x51}, spec().identification);
    } else if (shape == SamFaults::Fci::ShortDf50) {
        PutTlv(&proprietary, {0xDF, 0x50}, {spec().identification.at(0)});
    } else {
        PutTlv(&proprietary, {0xDF, 0x50}, spec().identification);
    }
    std::vector<uint8_t> inner;
    PutTlv(&inner, {0x84}, {0x3F, 0x00});
    if (shape != SamFaults::Fci::NoA5) PutTlv(&inner, {0xA5}, proprietary);
    std::vector<uint8_t> out;
    // Without the FCI template the module answers with an FCP template.
    PutTlv(&out, {static_cast<uint8_t>(shape == SamFaults::Fci::No6F ? 0x62 : 0x6F)}, inner);
    return out;
}

Response IsoSam::setEnvironment(const Iso7816Card::Command& c) {
    if (c.p1 != 0x41 || (c.p2 != 0xA4 && c.p2 != 0xB4)) return {{}, 0x6A86};
    std::optional<uint8_t> reference;
    std::vector<uint8_t> diversification;
    keys::Block iv{};
    bool ivGiven = false;
    for (size_t i = 0; i < c.data.size();) {
        if (i + 2 > c.data.size() || c.data[i + 1] > 0x7F ||
            i + 2 + c.data[i + 1] > c.data.size()) {
            return {{}, 0x6A80};
        }
        const uint8_t tag = c.data[i], n = c.data[i + 1];
        const std::vector<uint8_t> value(c.data.begin() + static_cast<long>(i + 2),
                                         c.data.begin() + static_cast<long>(i + 2 + n));
        if (tag == 0x84 && n == 1) {
            reference = value[0];
        } else if (tag == 0x94 && (n == 8 || n == 16)) {
            diversification = value;
        } else if (tag == 0x87 && n == 8) {
            iv = keys::ToBlock(value);
            ivGiven = true;
        } else {
            return {{}, 0x6A80};
        }
        i += 2 + n;
    }
    if (!reference) return {{}, 0x6A88};
    keys::Key key = spec().keys.master(*reference);
    for (size_t i = 0; i < diversification.size(); i += 8) {
        key = keys::Diversify(key, keys::ToBlock(diversification, i));
    }
    current_ = key;
    iv_ = iv;
    ivFromChallenge_ = !ivGiven;
    return {{}, SW_OK};
}

Response IsoSam::command(const Iso7816Card::Command& c) {
    switch (c.ins) {
        case 0xA4:
            if (c.p1 == 0x04) return {{}, SW_NOT_FOUND};
            if (c.p1 != 0x00 || c.p2 != 0x00 || !c.data.empty()) return {{}, 0x6A86};
            return {fci(), SW_OK};
        case 0x22:
            return setEnvironment(c);
        case 0x84: {
            if (c.p1 != 0 || c.p2 != 0) return {{}, 0x6A86};
            // Another length is refused before a challenge is spent.
            if (!c.hasLe || c.le != 8) return {{}, 0x6C08};
            keys::Block challenge;
            if (challengesGiven_ < spec().challenges.size()) {
                challenge = spec().challenges[challengesGiven_++];
            } else {
                const uint64_t r = random_();
                for (size_t i = 0; i < 8; ++i) challenge[i] = static_cast<uint8_t>(r >> (8 * i));
            }
            if (ivFromChallenge_) iv_ = challenge;
            return {{challenge.begin(), challenge.end()}, SW_OK};
        }
        case 0x82:
            return {{}, Verify(current_, c.data, iv_, 0x6300)};
        case 0x2A: {
            if (c.p1 != 0x8E || c.p2 != 0x80) return {{}, 0x6A86};
            if (c.data.empty()) return {{}, SW_WRONG_LENGTH};
            if (!current_) return {{}, 0x6985};
            const keys::Block mac = keys::Mac(*current_, c.data, iv_);
            return {{mac.begin(), mac.end()}, SW_OK};
        }
        default:
            return {{}, SW_INS_UNKNOWN};
    }
}

// "sam master REF HEX", "sam id HEX", "sam challenge HEX", "sam fault fci ...",
// "sam fault atr-tail".
bool IsoSamStatement(const std::vector<std::string>& words, SamSpec* spec, std::string* why) {
    const std::string what = words.size() > 1 ? words[1] : "";
    if (what == "master" && words.size() == 4) {
        unsigned reference;
        keys::Key key;
        if (!HexNumber(words[2], 2, &reference) || !keys::KeyFromHex(words[3], &key)) {
            *why =
                "sam master needs a key reference (2 hexadecimal digits) and 32 hexadecimal "
                "digits";
            return false;
        }
        spec->keys.masters[static_cast<uint8_t>(reference)] = key;
        return true;
    }
    if (what == "id" && words.size() == 3) {
        const std::vector<uint8_t> id = HexBytes(words[2]);
        if (id.empty() || id.size() * 2 != words[2].size()) {
            *why = "sam id needs the identification bytes in hexadecimal";
            return false;
        }
        spec->identification = id;
        return true;
    }
    if (what == "challenge" && words.size() == 3) {
        const std::vector<uint8_t> challenge = HexBytes(words[2]);
        if (challenge.size() != 8 || words[2].size() != 16) {
            *why = "sam challenge needs 8 bytes in hexadecimal";
            return false;
        }
        spec->challenges.push_back(keys::ToBlock(challenge));
        return true;
    }
    if (what == "fault" && words.size() == 3 && words[2] == "atr-tail") {
        spec->faults.wrongAtrTail = true;
        return true;
    }
    if (what == "fault" && words.size() == 4 && words[2] == "fci") {
        static const struct {
            const char* name;
            SamFaults::Fci shape;
        } kShapes[] = {{"no-6f", SamFaults::Fci::No6F},
                       {"no-a5", SamFaults::Fci::NoA5},
                       {"no-df50", SamFaults::Fci::NoDf50},
                       {"short-df50", SamFaults::Fci::ShortDf50}};
        for (const auto& s : kShapes) {
            if (words[3] == s.name) {
                spec->faults.fci = s.shape;
                return true;
            }
        }
        *why = "sam fault fci needs no-6f, no-a5, no-df50 or short-df50";
        return false;
    }
    return false;
}

}  // namespace sim

// The simulator's key routes: one place for what a card computes and a module checks.
#include "cards/key_routes.h"

#include "cards/emv_arqc.h"

#include <cstring>

namespace sim::keys {
namespace {

constexpr uint8_t kDefaultTail[13] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                      0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD};

// The three leading bytes and the 13 of the tail fill the 16-byte key exactly; key 2 of file 6F62
// starts 6F 62 02 11.
Key DefaultKey(uint8_t b0, uint8_t b1, uint8_t b2) {
    Key k{};
    k[0] = b0;
    k[1] = b1;
    k[2] = b2;
    std::memcpy(k.data() + 3, kDefaultTail, sizeof kDefaultTail);
    return k;
}

Block BlockOf(const uint8_t* bytes) {
    Block b;
    std::memcpy(b.data(), bytes, 8);
    return b;
}

}  // namespace

// A number of 8 or more never indexes the stored record; it yields the default pattern, even for a
// file that has keys set.
Key SamKeys::recordKey(uint16_t file, uint8_t number) const {
    if (const auto it = records.find(file); it != records.end() && number < 8) {
        return it->second[number];
    }
    return DefaultKey(static_cast<uint8_t>(file >> 8), static_cast<uint8_t>(file), number);
}

Key SamKeys::master(uint8_t reference) const {
    if (const auto it = masters.find(reference); it != masters.end()) return it->second;
    return DefaultKey(0x00, 0x00, reference);
}

std::array<uint8_t, 2> SamKeys::flags(uint16_t file) const {
    if (const auto it = versionFlags.find(file); it != versionFlags.end()) return it->second;
    return {0xC3, 0x90};
}

void SamKeys::setRecordKey(uint16_t file, uint8_t number, const Key& key) {
    auto it = records.find(file);
    if (it == records.end()) {
        std::array<Key, 8> defaults;
        // Once a file has an entry, recordKey reads all eight keys from it, so the others must
        // hold their defaults before one is replaced. The entry does not exist yet here, which is
        // why recordKey still returns defaults.
        for (uint8_t n = 0; n < 8; ++n) defaults[n] = recordKey(file, n);
        it = records.emplace(file, defaults).first;
    }
    it->second[number & 7] = key;
}

// The 80 byte is added even to data that already fill their blocks: 8 bytes become 16, and empty
// data become one block.
std::vector<uint8_t> Pad80(std::vector<uint8_t> data) {
    data.push_back(0x80);
    while (data.size() % 8 != 0) data.push_back(0x00);
    return data;
}

// ---- EMV ---------------------------------------------------------------------------------

Key EmvArqcKey(const Key& imk, const std::vector<uint8_t>& pan,
               const std::array<uint8_t, 2>& country, uint8_t psn) {
    uint8_t p[8];
    // From the ninth byte on, the PAN has no influence on the key.
    for (size_t i = 0; i < 8; ++i) p[i] = i < pan.size() ? pan[i] : 0xFF;
    const uint8_t first[8] = {p[0], p[1], p[2], country[0], country[1], 0, 0, 0};
    const uint8_t second[8] = {p[1], p[2], p[3], p[4], p[5], p[6], p[7], psn};
    // The country enters only the first step and the PSN only the second, while PAN bytes 1 and 2
    // enter both. The order of the steps matters, as the result of the first is the parent key of
    // the second.
    return Diversify(Diversify(imk, BlockOf(first)), BlockOf(second));
}

Key EmvArqcKey(const SamKeys& keys, const std::vector<uint8_t>& pan,
               const std::array<uint8_t, 2>& country, uint8_t psn) {
    return EmvArqcKey(keys.recordKey(kEmvKeyFile, 0), pan, country, psn);
}

Block EmvArqc(const Key& cardKey, const std::vector<uint8_t>& cdol1Data,
              const std::array<uint8_t, 2>& aip, const std::array<uint8_t, 2>& atc,
              const std::array<uint8_t, 4>& cvr) {
    const std::vector<uint8_t> data = emv::ArqcInput(
        cdol1Data, {aip.begin(), aip.end()}, {atc.begin(), atc.end()}, {cvr.begin(), cvr.end()});
    // The input needs no padding here, because Mac fills the last block with zeros itself.
    return Mac(cardKey, data, Block{});
}

// ---- Purse card proper ---------------------------------------------------------------------

Block PurseIdDiversifier(const std::vector<uint8_t>& identificationFile) {
    Block d{};
    d[0] = 0x3F;
    d[1] = 0x00;
    for (size_t i = 0; i < 12; ++i) {
        const size_t at = 5 + i;  // bytes 6 to 17, counted from 1
        const uint8_t nibble = at < identificationFile.size() ? identificationFile[at] & 0x0F : 0;
        // An even i overwrites the byte with the high nibble and an odd i adds the low one, so the
        // order of the loop matters: the characters 4 and 7 (34 37) give first 40 and then 47.
        // Characters missing from a short file count as 0.
        d[2 + i / 2] = static_cast<uint8_t>(i % 2 == 0 ? nibble << 4 : d[2 + i / 2] | nibble);
    }
    return d;
}

Key PurseAuthenticationKey(const SamKeys& keys, SamKind kind, uint8_t p2,
                           const std::vector<uint8_t>& identificationFile) {
    // The same P2 selects in two ways: 02 means key 2 of the master file for class-01, but master
    // key reference 32 for the interindustry module.
    const Key master = kind == SamKind::Class01 ? keys.recordKey(kMasterFile, p2)
                                                : keys.master(static_cast<uint8_t>(p2 + 0x30));
    return Diversify(master, PurseIdDiversifier(identificationFile));
}

Block PurseAuthenticationCryptogram(const Key& key, SamKind kind,
                                    const std::vector<uint8_t>& identificationFile,
                                    const Block& challenge) {
    std::vector<uint8_t> data(8, 0);
    for (size_t i = 0; i < 8 && i < identificationFile.size(); ++i) data[i] = identificationFile[i];
    (void)kind;  // both modules start the MAC from the challenge they gave
    // The data are a single block, so the cryptogram is one encipherment of the file's first 8
    // bytes XORed with the challenge. A shorter file is filled up with zeros.
    return Mac(key, data, challenge);
}

// Both bytes must match a row. Modes 01 and 04 of file 52 share reference 37, and a pair such as
// 52 with 03 has no key.
std::optional<uint8_t> IsoKeyReference(uint8_t keyFileByte, uint8_t mode) {
    static const struct {
        uint8_t file, mode, reference;
    } kReferences[] = {{0x52, 0x00, 0x36}, {0x52, 0x01, 0x37}, {0x52, 0x02, 0x38},
                       {0x52, 0x04, 0x37}, {0x52, 0x05, 0x39}, {0x62, 0x02, 0x3A}};
    for (const auto& r : kReferences) {
        if (r.file == keyFileByte && r.mode == mode) return r.reference;
    }
    return std::nullopt;
}

std::optional<Key> PurseSessionBase(const SamKeys& keys, SamKind kind, uint16_t fileId,
                                    uint8_t keyFileByte, uint8_t mode,
                                    const std::array<uint8_t, 6>& pan6) {
    Key master;
    if (kind == SamKind::Class01) {
        // Refused here because recordKey would answer a higher number with a default key instead
        // of reporting that there is none.
        if (mode > 7) return std::nullopt;
        master = keys.recordKey(static_cast<uint16_t>(0x6F00 | keyFileByte), mode);
    } else {
        const std::optional<uint8_t> reference = IsoKeyReference(keyFileByte, mode);
        if (!reference) return std::nullopt;
        master = keys.master(*reference);
    }
    // The first base is derived just like a chained one, with the master key standing where the
    // previous session key would be.
    return PurseChainedBase(master, fileId, pan6);
}

Key PurseChainedBase(const Key& previousSessionKey, uint16_t fileId,
                     const std::array<uint8_t, 6>& pan6) {
    // Not initialised, since the two file identifier bytes and the six PAN bytes fill the whole
    // block.
    Block d;
    d[0] = static_cast<uint8_t>(fileId >> 8);
    d[1] = static_cast<uint8_t>(fileId);
    std::memcpy(d.data() + 2, pan6.data(), 6);
    return Diversify(previousSessionKey, d);
}

// Without a challenge the base itself is the session key, with no further diversification.
Key PurseSessionKey(const Key& base, const std::optional<Block>& keyChallenge) {
    return keyChallenge ? Diversify(base, *keyChallenge) : base;
}

Block PurseCommandMac(const Key& sessionKey, const std::vector<uint8_t>& macInput,
                      const Block& challenge) {
    return Mac(sessionKey, macInput, challenge);
}

// The PAN 1234567890123456 gives 45 67 89 01 23 45. Positions beyond the end of a shorter PAN
// become 0 nibbles.
std::array<uint8_t, 6> PanDigits4To15(const std::string& pan) {
    std::array<uint8_t, 6> out{};
    for (size_t i = 0; i < 12; ++i) {
        const size_t at = 3 + i;
        const uint8_t nibble = at < pan.size() ? static_cast<uint8_t>(pan[at] & 0x0F) : 0;
        out[i / 2] = static_cast<uint8_t>(i % 2 == 0 ? nibble << 4 : out[i / 2] | nibble);
    }
    return out;
}

// ---- Chip purse application ----------------------------------------------------------------

Key ChipPurseKey(const SamKeys& keys, SamKind kind, uint8_t selector,
                 const std::vector<uint8_t>& df5d, uint16_t purseAppId, uint8_t isoAuthReference) {
    uint8_t n[10];
    for (size_t i = 0; i < 10; ++i) n[i] = i < df5d.size() ? df5d[i] : 0xFF;
    // The tail starts at the third byte, so for class-01 that byte enters both diversification
    // steps.
    const Block tail = BlockOf(n + 2);
    if (kind == SamKind::Class01) {
        const uint8_t first[8] = {n[0],
                                  n[1],
                                  n[2],
                                  static_cast<uint8_t>((purseAppId >> 8) & 0x0F),
                                  static_cast<uint8_t>(purseAppId),
                                  0,
                                  0,
                                  0};
        return Diversify(Diversify(keys.recordKey(kChipPurseKeyFile, selector), BlockOf(first)),
                         tail);
    }
    Block inverted;
    for (size_t i = 0; i < 8; ++i) inverted[i] = static_cast<uint8_t>(~tail[i]);
    // Only selector 0 uses the module's own reference; the purse application identifier plays no
    // part on this route.
    const uint8_t reference = selector == 0 ? isoAuthReference : 0x42;
    return Diversify(Diversify(keys.master(reference), tail), inverted);
}

Block ChipPurseMac(const Key& key, SamKind kind, const std::vector<uint8_t>& data) {
    // With 16 bytes of data, class-01 computes over three blocks, the third being 80 and seven
    // zeros, and the interindustry module over two.
    return Mac(key, kind == SamKind::Class01 ? Pad80(data) : data, Block{});
}

Block ChipPurseAuthenticationMac(const Key& key, SamKind kind, const std::vector<uint8_t>& data,
                                 const Block& challenge) {
    // The class-01 module has the challenge in the data; the interindustry one starts its MAC
    // from the challenge it gave.
    if (kind == SamKind::Class01) return ChipPurseMac(key, kind, data);
    // The challenge matters only on this path; the class-01 result above does not depend on the
    // parameter.
    return Mac(key, data, challenge);
}

}  // namespace sim::keys

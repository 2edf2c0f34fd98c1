// The key routes of the simulator: for every job that a security module does for the library
// (EMV ARQC check, purse card authentication, purse command MACs, chip purse authentication
// and debit), the key and cryptogram that a card must compute so that the module, holding the
// scenario's key set, confirms it. Cards and modules both use these, so the two sides cannot
// drift apart.
//
// The two module kinds start each route from a master key of their own (class-01: a key number
// of the key record C3 of a key file; interindustry: a master key by key reference) and chain
// the same diversifications where the library gives them the same data. Where the library
// sends different data to the two kinds (the purse card authentication takes the challenge as
// starting value only in a class-01 module; a chip purse key is diversified differently), a
// card is built for the module kind of its scenario.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cards/key_scheme.h"

namespace sim::keys {

enum class SamKind { Class01, Interindustry };

// The key set of a scenario, as the security module holds it; a card of the same scenario is
// personalised from it.
struct SamKeys {
    // Class-01 module: keys 0 to 7 of the key record C3 of a key file (0000 the master file,
    // 6F62, 6F52, 6F82), and the 2 bytes read after selecting that record (C3, version flags).
    std::map<uint16_t, std::array<Key, 8>> records;
    std::map<uint16_t, std::array<uint8_t, 2>> versionFlags;
    // Interindustry module: master keys by key reference.
    std::map<uint8_t, Key> masters;

    // The key, set or default: key n of file F defaults to F-high F-low 0n 11 22 33 44 55 66
    // 77 88 99 AA BB CC DD; the master key of reference r to 00 00 r 11 22 ... DD.
    Key recordKey(uint16_t file, uint8_t number) const;
    Key master(uint8_t reference) const;
    // Default C3 90 (bit 0x10 of the version flags: key number 2 for purse card authentication).
    std::array<uint8_t, 2> flags(uint16_t file) const;
    void setRecordKey(uint16_t file, uint8_t number, const Key& key);
};

// Key files of a class-01 module.
enum : uint16_t {
    kMasterFile = 0x0000,
    kEmvKeyFile = 0x6F62,    // EMV issuer master keys; purse key file byte 62
    kPurseKeyFile = 0x6F52,  // purse key file byte 52
    kChipPurseKeyFile = 0x6F82,
};

// Data padded with 80 and then zero bytes up to a multiple of 8 (ISO/IEC 9797-1 method 2).
std::vector<uint8_t> Pad80(std::vector<uint8_t> data);

// ---- EMV ARQC (checked by a class-01 module) ---------------------------------------------
// K = Diversify(Diversify(IMK, PAN[0..2] || country || 00 00 00), PAN[1..7] || PSN), with the
// PAN as in tag 5A (at least 8 bytes; missing bytes count as FF) and the country as in 9F1A.
Key EmvArqcKey(const Key& imk, const std::vector<uint8_t>& pan,
               const std::array<uint8_t, 2>& country, uint8_t psn);
// The same from the scenario's key set: IMK = key 0 of the record C3 of file 6F62.
Key EmvArqcKey(const SamKeys& keys, const std::vector<uint8_t>& pan,
               const std::array<uint8_t, 2>& country, uint8_t psn);
// ARQC = Mac(K, CDOL1 data || AIP || ATC || CVR, zero-padded to 8, IV 0).
Block EmvArqc(const Key& cardKey, const std::vector<uint8_t>& cdol1Data,
              const std::array<uint8_t, 2>& aip, const std::array<uint8_t, 2>& atc,
              const std::array<uint8_t, 4>& cvr);

// ---- Purse card proper: card authentication at recognition -------------------------------
// D = 3F 00 and bytes 6 to 17 of the identification file packed into 6 BCD bytes (each
// character's low nibble); the file must be at least 17 bytes long.
Block PurseIdDiversifier(const std::vector<uint8_t>& identificationFile);
// The card's authentication key for the key number (class-01: P2 of AUTHENTICATE, a key number
// of the master file's record C3) or key reference (interindustry: P2 + 30), diversified by D.
Key PurseAuthenticationKey(const SamKeys& keys, SamKind kind, uint8_t p2,
                           const std::vector<uint8_t>& identificationFile);
// The card's answer to AUTHENTICATE: Mac over bytes 1 to 8 of the identification file, starting
// value the challenge the card was given (class-01: the card's own, which the terminal puts last;
// interindustry: the module's, which becomes its starting value).
Block PurseAuthenticationCryptogram(const Key& key, SamKind kind,
                                    const std::vector<uint8_t>& identificationFile,
                                    const Block& challenge);

// ---- Purse card proper: keys of the protected commands -----------------------------------
// Key reference of an interindustry module by key file byte and mode (36..3A), or none.
std::optional<uint8_t> IsoKeyReference(uint8_t keyFileByte, uint8_t mode);
// Session base key = Diversify(master, A-high A-low P6), P6 the PAN's characters 4 to 15 in 6
// BCD bytes; master = key `mode` of the record C3 of file 6F00|B (class-01), or the master key
// of IsoKeyReference(B, mode) (interindustry). None when the module has no key for it.
std::optional<Key> PurseSessionBase(const SamKeys& keys, SamKind kind, uint16_t fileId,
                                    uint8_t keyFileByte, uint8_t mode,
                                    const std::array<uint8_t, 6>& pan6);
// A class-01 module keeps deriving from its current key until a key record is selected again:
// when the library sets up a second command in the same module session without selecting (same
// key file), the base is Diversify(the previous session key, A-high A-low P6).
Key PurseChainedBase(const Key& previousSessionKey, uint16_t fileId,
                     const std::array<uint8_t, 6>& pan6);
// With a key number selected on the card: Diversify(base, Q1), Q1 the challenge given before
// SELECT KEY.
Key PurseSessionKey(const Key& base, const std::optional<Block>& keyChallenge);
// MAC of a protected command: Mac(session key, MAC input, Q2), Q2 the last challenge; the
// MAC input is already a multiple of 8 bytes.
Block PurseCommandMac(const Key& sessionKey, const std::vector<uint8_t>& macInput,
                      const Block& challenge);
// The PAN's characters 4 to 15 (counted from 1) in 6 BCD bytes (low nibble of each character).
std::array<uint8_t, 6> PanDigits4To15(const std::string& pan);

// ---- Chip purse application ----------------------------------------------------------------
// Key of selector k (0 card authentication, 2 debit) of the card with number DF5D (10 bytes):
// class-01: Diversify(Diversify(key k of 6F82/C3, DF5D[0..2] || AID0 & 0F || AID1 || 00 00 00),
//           DF5D[2..9]), AID the purse application identifier (2 bytes);
// interindustry: Diversify(Diversify(master r, DF5D[2..9]), NOT DF5D[2..9]), r = the second
//           identification byte of the module for k = 0, 42 otherwise.
Key ChipPurseKey(const SamKeys& keys, SamKind kind, uint8_t selector,
                 const std::vector<uint8_t>& df5d, uint16_t purseAppId, uint8_t isoAuthReference);
// Cryptogram of the card's INTERNAL AUTHENTICATE and MAC of an appended record: class-01: Mac
// over the data padded with 80 00..; interindustry: Mac over the data as it is; IV 0.
Block ChipPurseMac(const Key& key, SamKind kind, const std::vector<uint8_t>& data);
// The chip purse card's answer to INTERNAL AUTHENTICATE over its authentication data: as
// ChipPurseMac for a class-01 module; for an interindustry module the MAC starts from the
// module's challenge (the first 8 bytes of the command data).
Block ChipPurseAuthenticationMac(const Key& key, SamKind kind, const std::vector<uint8_t>& data,
                                 const Block& challenge);

}  // namespace sim::keys

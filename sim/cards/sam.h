// Simulated security modules for the PIN pad's module slot (slot 1): a class-01 module
// (sam_class01.cpp) and an interindustry module (sam_iso.cpp), over one key set (key_routes.h)
// and one set of faults. The scenario statements beginning with "sam" describe the module.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cards/key_routes.h"
#include "core/scenario.h"
#include "core/virtual_card.h"

namespace sim {

// Faults of a module that its scenario asks for.
struct SamFaults {
    bool silent = false;  // answers neither reset nor commands (the reader reports status '3')
    bool mute = false;    // answers reset, then no command
    // A status word answered to every command (refuseIns unset) or to one instruction.
    std::optional<uint16_t> refuseSw;
    std::optional<uint8_t> refuseIns;
    // Interindustry module: master file FCI without 6F, without A5, without DF50, or with a
    // DF50 of one byte; answer to reset ending 83 A5 00 instead of 83 9x 00.
    enum class Fci { Good, No6F, NoA5, NoDf50, ShortDf50 } fci = Fci::Good;
    bool wrongAtrTail = false;
};

// What the scenario says of the module; ScenarioApply builds it.
struct SamSpec : Scenario::CardKind {
    keys::SamKind kind = keys::SamKind::Class01;
    keys::SamKeys keys;
    std::vector<uint8_t> atr;  // empty: the kind's default
    SamFaults faults;
    // Class-01: the 8 bytes of file CC40.
    std::vector<uint8_t> info = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    // Interindustry: the value of DF50 (identification bytes), and challenges given in turn
    // before random ones.
    std::vector<uint8_t> identification = {0x31, 0x44};
    std::vector<keys::Block> challenges;

    std::shared_ptr<BasicCard> build(const Scenario& scenario) const override;
    // The module of a scenario (null when it has none).
    static const SamSpec* Of(const Scenario& scenario);
};

// Parses a "sam ..." statement.
bool SamStatement(const std::string& line, Scenario* scenario, std::string* why);
// The kind-specific statements ("sam key", "sam master", ...); false with *why empty when the
// word is not theirs.
bool Class01SamStatement(const std::vector<std::string>& words, SamSpec* spec, std::string* why);
bool IsoSamStatement(const std::vector<std::string>& words, SamSpec* spec, std::string* why);

// What both module kinds share: the faults and the command parse.
class SamCard : public BasicCard {
   public:
    SamCard(std::vector<uint8_t> atr, const SamSpec& spec);
    std::vector<uint8_t> powerOn() override;
    const SamSpec& spec() const { return spec_; }

   protected:
    std::vector<uint8_t> respond(const Apdu& command) final;
    // One well-formed command of the module's class.
    virtual Iso7816Card::Response command(const Iso7816Card::Command& c) = 0;
    virtual uint8_t cla() const = 0;
    // Checks data followed by an 8-byte cryptogram under the current key: 90 00 when it is the
    // Mac of the data, else `refusal`; 67 00 for fewer than 8 bytes, 69 85 without a key.
    static uint16_t Verify(const std::optional<keys::Key>& current,
                           const std::vector<uint8_t>& dataAndCryptogram, const keys::Block& iv,
                           uint16_t refusal);

   private:
    SamSpec spec_;
};

// Class-01 module: CLA 01, files by identifier, put data / derive / verify / compute.
class Class01Sam : public SamCard {
   public:
    explicit Class01Sam(const SamSpec& spec);
    // The answer to reset of a class-01 module without one in the scenario (14 bytes).
    static std::vector<uint8_t> DefaultAtr();

   protected:
    Iso7816Card::Response command(const Iso7816Card::Command& c) override;
    uint8_t cla() const override { return 0x01; }
    void onPowerOn() override;

   private:
    Iso7816Card::Response select(const Iso7816Card::Command& c);
    Iso7816Card::Response derive(const Iso7816Card::Command& c);

    uint16_t file_ = keys::kMasterFile;  // current file: the master file, a key file or CC40
    bool recordSelected_ = false;        // the key record C3 of the current key file
    bool derivedSinceSelect_ = false;
    std::optional<keys::Block> put_;  // the 8 bytes put last
    std::optional<keys::Key> current_;
    std::optional<keys::Block> computed_;
};

// Interindustry module: CLA 00, SELECT of the master file with its FCI, MANAGE SECURITY
// ENVIRONMENT, GET CHALLENGE, EXTERNAL AUTHENTICATE, compute cryptographic checksum.
class IsoSam : public SamCard {
   public:
    explicit IsoSam(const SamSpec& spec);
    // The 15-byte answer to reset ending 83 90 00 (83 A5 00 with the fault).
    static std::vector<uint8_t> DefaultAtr(bool wrongTail);
    // The master file's FCI (as the faults shape it).
    std::vector<uint8_t> fci() const;

   protected:
    Iso7816Card::Response command(const Iso7816Card::Command& c) override;
    uint8_t cla() const override { return 0x00; }
    void onPowerOn() override;

   private:
    Iso7816Card::Response setEnvironment(const Iso7816Card::Command& c);

    std::optional<keys::Key> current_;
    keys::Block iv_{};
    // No starting value in the environment: the next challenge becomes it, so a card's answer
    // verifies only against the challenge this module has just given.
    bool ivFromChallenge_ = false;
    size_t challengesGiven_ = 0;
    std::mt19937_64 random_;
};

}  // namespace sim

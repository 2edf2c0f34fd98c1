// The simulated chip card with a chip purse application beside EMV applications: a payment
// system directory, the purse application (its selection answer with the card number, currency,
// balance, sequence number, authentication list and expiry; GET DATA of its balance, counter and
// log count; the cardholder record; INTERNAL AUTHENTICATE; the protected APPEND RECORD of the
// debit; the log), and EMV applications that answer their selection and otherwise scripted
// rows. Its cryptograms follow the key routes of its scenario's security module. The
// "chip-purse" statements describe it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cards/key_routes.h"
#include "core/scenario.h"
#include "core/virtual_card.h"

namespace sim {

struct ChipPurseCardSpec : Scenario::CardKind {
    std::vector<uint8_t> aid = {0xA0, 0x00, 0x00, 0x01, 0x23, 0x45, 0x01};
    std::string label = "MOEDEIRO";
    uint8_t priority = 1;
    std::vector<uint8_t> number = {0x60, 0x12, 0x34, 0x56, 0x78,
                                   0x90, 0x12, 0x34, 0x56, 0x7F};  // DF5D
    uint16_t currency = 0x0986;                                    // 9F42
    uint8_t exponent = 0x02;                                       // 9F44
    uint32_t balance = 10000;                                      // C3 (4 bytes), C4
    uint16_t sequence = 7;                                         // 5F32
    std::vector<uint8_t> authList = {0x80, 0x9F, 0x42, 0xC3};      // DF09
    std::string expiry = "271231", effective = "200101";           // 5F24, 5F25
    std::string name = "SILVA/ANA";                                // 5F20
    bool holderRecord = true;                                      // record 1 of SFI 4
    uint32_t counter = 8;                                          // CF
    // The purse application identifier the library puts into the class-01 key derivation (the
    // application identifier field of its purse application record; 0000 for a record of the
    // AID form read in a fresh process).
    uint16_t appId = 0x0000;
    std::vector<std::vector<uint8_t>> log;  // records of SFI 1, oldest first
    struct EmvApp {
        std::vector<uint8_t> aid;
        std::string label;
        uint8_t priority;
    };
    std::vector<EmvApp> emvApps;
    bool pse = true;
    std::vector<std::pair<std::string, std::string>> rows;  // the EMV side, as ScriptedCard's
    std::map<uint8_t, uint16_t> refuseIns;
    bool badCryptogram = false, refuseMac = false;
    std::vector<uint8_t> atr = {0x3B, 0x65, 0x00, 0x00, 0x9C, 0x11, 0x01, 0x01, 0x03};

    std::shared_ptr<BasicCard> build(const Scenario& scenario) const override;
};

bool ChipPurseCardStatement(const std::string& line, Scenario* scenario, std::string* why);

class ChipPurseCard : public BasicCard {
   public:
    ChipPurseCard(const ChipPurseCardSpec& spec, keys::SamKind kind, const keys::SamKeys& keys,
                  uint8_t isoAuthReference);
    uint32_t balance() const { return balance_; }
    uint32_t counter() const { return counter_; }
    uint16_t sequence() const { return sequence_; }
    const std::vector<std::vector<uint8_t>>& log() const { return log_; }
    // The selection answer of the purse application.
    std::vector<uint8_t> purseSelectionAnswer() const;

   protected:
    std::vector<uint8_t> respond(const Apdu& command) override;
    void onPowerOn() override { current_ = -1; }

   private:
    using Response = Iso7816Card::Response;
    struct Df {
        std::vector<uint8_t> name;
        enum class Kind { Pse, Purse, Emv } kind;
        size_t emv = 0;
    };
    std::vector<uint8_t> fci(const Df& df) const;
    Response select(const Iso7816Card::Command& c);
    Response getData(const Iso7816Card::Command& c) const;
    Response readRecord(const Iso7816Card::Command& c) const;
    Response internalAuthenticate(const Iso7816Card::Command& c);
    Response appendRecord(const Iso7816Card::Command& c);
    std::vector<uint8_t> tagValue(uint16_t tag) const;

    ChipPurseCardSpec spec_;
    keys::SamKind kind_;
    keys::Key authKey_, debitKey_;
    std::vector<Df> dfs_;
    ScriptedCard scripted_;
    int current_ = -1;  // index into dfs_
    uint32_t balance_, counter_;
    uint16_t sequence_;
    std::vector<std::vector<uint8_t>> log_;
};

}  // namespace sim

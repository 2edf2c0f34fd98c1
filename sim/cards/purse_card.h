// The simulated purse card proper (CLA A0): a file tree with its identification file,
// application directory, card applications with label records and data files, and the purse
// with its key file, purse files and log file; challenge, authentication, MAC-protected
// commands checked with the key routes of its scenario's security module, a PIN with a try
// counter, and switches for the refusals the library handles. The "purse" statements describe it.
#pragma once

#include <cstdint>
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

struct PurseCardSpec : Scenario::CardKind {
    // Identification file (a track 1 image) and the date after it.
    std::string pan = "6012345678901234";
    std::string name = "SILVA/ANA";
    std::string expiry = "2712";  // YYMM
    std::string service = "101";
    std::string date = "240115";  // YYMMDD, from the low nibble of byte 83
    // PIN.
    std::string pin = "1234";
    int pinTries = 3;
    uint8_t pinFormat = 0x02;  // low four bits of byte 87: the PIN block format
    bool pinCapable = true;    // bit 0x02 of the root's selection byte 20
    // The purse: application identifier, purse file bytes, state.
    bool hasPurse = true;
    uint16_t appId = 0x5200;
    uint8_t fileByteNoPin = 0x10, fileBytePin = 0x11;
    uint32_t balance = 10000;            // 3 bytes
    uint32_t counter = 15;               // 3 bytes: the purse's transaction counter
    std::string purseExpiry = "271231";  // YYMMDD
    uint16_t currency = 0x9862;          // 4 BCD digits: currency code and exponent
    uint8_t status = 0x10;               // purse status byte (bits 0x78 = 10, 0x80 PIN, 0x07 key)
    uint8_t keyMask = 0x00;              // the key numbers the card offers (bit n: key n)
    bool invalidated = false;
    std::vector<std::vector<uint8_t>> log;  // 24-byte entries, newest first
    size_t logSize = 5;                     // entries of the log file
    // Card applications (one directory entry of type 09 with up to 5 label records).
    struct Application {
        uint16_t code = 0x1010;  // 10 10 credit, 20 10 debit
        uint8_t appByte = 0x01;
        uint16_t fileId = 0x8310;
        std::string label;  // 10 characters
        uint8_t priority = 1;
        bool pin = false;
        std::vector<uint8_t> data;  // TLV content; empty: built from the card's data
    };
    std::vector<Application> applications;
    uint16_t applicationEntry = 0x8000;
    int directoryEntrySize = 3;  // 2, 3 or 4
    // Answer bytes (bytes 5-6: the card status), answer to reset.
    std::vector<uint8_t> answerBytes = {0x21, 0x50, 0x4D, 0x03, 0x90, 0x00};
    std::vector<uint8_t> atr = {0x3B, 0x02, 0x53, 0x01};
    // Refusals.
    std::map<uint8_t, uint16_t> refuseIns;      // INS -> status word
    std::map<uint16_t, uint16_t> refuseSelect;  // file identifier -> status word
    bool badCryptogram = false;           // AUTHENTICATE gives a cryptogram the module refuses
    bool refuseMac = false;               // protected commands are refused with 66 82
    std::vector<keys::Block> challenges;  // given in turn before random ones

    std::shared_ptr<BasicCard> build(const Scenario& scenario) const override;
    // The identification file (87 bytes).
    std::vector<uint8_t> identificationFile() const;
};

bool PurseCardStatement(const std::string& line, Scenario* scenario, std::string* why);

class PurseCard : public BasicCard {
   public:
    PurseCard(const PurseCardSpec& spec, keys::SamKind kind, const keys::SamKeys& keys);
    std::vector<uint8_t> answerBytes() const override;
    // State the tests look at.
    uint32_t balance() const { return balance_; }
    uint32_t counter() const { return counter_; }
    int pinTriesLeft() const { return triesLeft_; }
    bool invalidated() const { return invalidated_; }
    const std::vector<std::vector<uint8_t>>& log() const { return log_; }

   protected:
    std::vector<uint8_t> respond(const Apdu& command) override;
    void onPowerOn() override;

   private:
    enum class Role {
        Top,
        Root,
        Identification,
        Directory,
        PurseEntry,
        PurseApp,
        Purse,
        KeyFile,
        PurseFile,
        LogFile,
        AppEntry,
        AppDf,
        AppData
    };
    struct Node {
        uint16_t fid = 0;
        Role role = Role::Top;
        Node* parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;
        size_t application = 0;  // AppData: index into the applications
    };
    struct Access {  // a key that may protect a command: file identifier, key file byte, mode
        uint16_t fileId;
        uint8_t keyFileByte, mode;
    };
    using Response = Iso7816Card::Response;

    Node* add(Node* parent, uint16_t fid, Role role);
    Node* find(uint16_t fid) const;
    bool isDfSelection(uint8_t p1) const { return p1 == 0x01 || p1 == 0x02; }
    std::vector<uint8_t> selectionData(const Node& node) const;
    std::vector<uint8_t> body(const Node& node) const;
    std::vector<std::vector<uint8_t>> records(const Node& node) const;
    std::vector<uint8_t> applicationData(size_t index) const;
    Response select(const Iso7816Card::Command& c);
    Response readRecord(const Iso7816Card::Command& c);
    Response authenticate(const Iso7816Card::Command& c);
    Response verifyPin(const Iso7816Card::Command& c);
    // Checks a protected command under one of the keys; on success *plain is the plain
    // command's data and *value its 3-byte value.
    uint16_t checkProtected(const Iso7816Card::Command& c, const std::vector<Access>& keys,
                            std::vector<uint8_t>* plain, std::vector<uint8_t>* value);
    Response debit(const Iso7816Card::Command& c);
    Response writeLog(const Iso7816Card::Command& c);
    Response invalidate(const Iso7816Card::Command& c);
    keys::Block nextChallenge();

    PurseCardSpec spec_;
    keys::SamKind kind_;
    keys::SamKeys keys_;
    std::vector<uint8_t> identification_;
    std::unique_ptr<Node> top_;
    std::mt19937_64 random_;
    size_t challengesGiven_ = 0;

    // Lasting state.
    uint32_t balance_, counter_;
    int triesLeft_;
    bool invalidated_;
    std::vector<std::vector<uint8_t>> log_;
    // Session state (cleared at power-on).
    Node* df_ = nullptr;    // current directory (the top before any selection)
    Node* file_ = nullptr;  // the file selected last
    size_t nextRecord_ = 0;
    std::vector<uint8_t> pending_;  // data for GET RESPONSE
    std::optional<keys::Block> challenge_, keyChallenge_;
    std::optional<uint8_t> selectedKey_;
    bool pinVerified_ = false;
    std::optional<keys::Key> lastSession_;
    uint8_t lastKeyFileByte_ = 0;
    std::optional<std::vector<uint8_t>> lastDebit_;
    keys::Block proof_[2] = {};
};

}  // namespace sim

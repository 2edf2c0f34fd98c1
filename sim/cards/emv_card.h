// A virtual EMV card (EMV 4.4 Books 1 to 3): a payment system directory with nested
// directories, or none; applications selected by full or partial AID with next occurrence,
// blocked ones answering 62 83; GET PROCESSING OPTIONS in format 1 or 2 with a PDOL; records
// named by an AFL, signed for static data authentication (cards/emv_sda.h); offline PIN with a
// try counter (GET DATA 9F17, VERIFY); GENERATE AC in format 1 or 2 with an ARQC under the
// simulator's key scheme (cards/emv_arqc.h). Hostile behaviour comes from the card's
// description: status words at chosen commands, answers given byte for byte, records and data
// objects of any content.
//
// The card is described by a CardSpec (usually built from scenario statements,
// cards/emv_statements.h) and prepared once: the records are laid out, the AFL made and the SDA
// data signed when the card is built.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cards/emv_sda.h"
#include "cards/emv_tlv.h"
#include "cards/key_scheme.h"
#include "core/virtual_card.h"

namespace sim::emv {

// Cryptogram types, as the top two bits of the Cryptogram Information Data.
enum class AcType : uint8_t { Aac = 0x00, Tc = 0x40, Arqc = 0x80, Aar = 0xC0 };

struct Record {
    uint8_t sfi = 1;
    uint8_t number = 1;
    bool sda = false;            // taken into the static data (the AFL counts it)
    std::vector<uint32_t> tags;  // the application's objects it holds, in this order
    bool raw = false;            // the answer data are `rawData` as they stand
    Bytes rawData;
};

struct Application {
    Bytes aid;
    std::string label;                 // 50; empty: none
    int priority = -1;                 // low four bits of 87; -1: no 87
    bool confirm = false;              // 87 bit 0x80: cardholder confirmation required
    std::string preferredName;         // 9F12; empty: none
    std::vector<DataObject> fciExtra;  // further objects of the FCI's A5 (5F2D, 9F11, BF0C...)
    Bytes parent;                      // the directory that lists it; empty: no directory does
    bool blocked = false;              // SELECT answers the FCI with 62 83
    // Processing options.
    bool gpo = true;  // false: GET PROCESSING OPTIONS is answered 6D 00
    int gpoFormat = 1;
    Bytes aip = {0x5C, 0x00};
    Bytes afl;   // empty: made from the records
    Bytes pdol;  // 9F38 in the FCI; empty: no PDOL
    // Data objects and the records that hold them.
    std::vector<DataObject> objects;
    std::vector<Record> records;
    bool sdaOn = true;  // sign the SDA data (8F, 90, 92, 9F32, 93)
    SdaSettings sda;
    // GENERATE AC.
    int acFormat = 1;
    AcType decision = AcType::Arqc;  // the answer to a TC or ARQC request (an AAC request gets AAC)
    int cid = -1;                    // whole CID; -1: the type's bits OR cidBits
    uint8_t cidBits = 0;
    keys::Key imk{};  // issuer master key of the ARQC
    uint8_t keyIndex = 0x01;
    uint8_t cryptogramVersion = 0x0C;
    Bytes cvr;              // empty: made by the card
    Bytes iad;              // empty: 06, key index, cryptogram version, CVR
    bool tamperAc = false;  // the cryptogram is wrong (one bit changed)
    uint32_t order = 0;     // place among the entries of its directory
};

struct Directory {
    Bytes name;
    uint8_t sfi = 1;
    Bytes parent;  // empty: the top level (the PSE) or not listed
    std::vector<DataObject> fciExtra;
    uint32_t order = 0;
};

// Commands that get a status word instead of their answer: `what` is an instruction byte in
// two hexadecimal digits or a step ("pse", "ddf", "select", "dir-record", "record", "gpo",
// "get-data", "verify", "generate-ac", "get-response"); `nth` 0 means every such command,
// otherwise only the nth (counted from 1).
struct StatusRule {
    std::string what;
    uint16_t sw = 0;
    int nth = 0;
};

// A command (or command prefix) answered with these bytes, before anything else.
struct AnswerRow {
    Bytes command;
    bool prefix = false;
    Bytes answer;
};

struct CardSpec {
    std::vector<Directory> directories;  // the payment system directory, when there is one
    int entriesPerRecord = 2;            // directory entries per directory record
    std::vector<Application> apps;
    std::string pin = "1234";  // empty: the card knows no offline PIN
    int pinTries = 3;
    int pinTryLimit = 3;
    bool pinTryCounter = true;  // GET DATA 9F17 answers
    uint16_t atc = 0x0001;
    std::vector<DataObject> getData;  // further objects for GET DATA
    std::vector<StatusRule> statuses;
    std::vector<AnswerRow> answers;
};

Bytes PseName();  // "1PAY.SYS.DDF01"

// The application of a test credit card with this AID: objects, record layout, SDA keys and
// the issuer master key `kTestImk`.
Application DefaultApplication(const Bytes& aid);
// The issuer master key of the test cards: the key 0 that a test security module holds.
extern const char kTestImk[];
// Track 2 equivalent data for a PAN, an expiry YYMM and a service code.
Bytes Track2(const std::string& pan, const std::string& yymm, const std::string& serviceCode);

class EmvCard : public BasicCard {
   public:
    // The card, prepared (records laid out, AFLs made, SDA data signed); null with `why` when
    // the description cannot be built (an unknown key, an issuer key longer than the CA key).
    static std::shared_ptr<EmvCard> Build(const CardSpec& spec, std::vector<uint8_t> atr,
                                          std::string* why);

    int pinTries() const { return pinTries_; }
    uint16_t atc() const { return atc_; }
    // The prepared description: objects with the SDA data, AFLs filled in.
    const CardSpec& spec() const { return spec_; }
    // The record answer data (template 70 and all) of an application; null when there is none.
    const Bytes* record(size_t app, uint8_t sfi, uint8_t number) const;
    // The static data that the SDA signature of an application covers.
    const Bytes& staticData(size_t app) const { return prepared_[app].staticData; }

    explicit EmvCard(std::vector<uint8_t> atr) : BasicCard(std::move(atr)) {}

   protected:
    std::vector<uint8_t> respond(const Apdu& command) override;
    void onPowerOn() override;

   private:
    struct Prepared {
        Bytes fci;
        std::map<std::pair<uint8_t, uint8_t>, Bytes> records;
        Bytes staticData;
    };
    struct PreparedDirectory {
        Bytes fci;
        std::vector<Bytes> records;
    };
    using Command = Iso7816Card::Command;
    using Response = Iso7816Card::Response;

    bool prepare(std::string* why);
    std::string stepOf(const Command& c) const;
    Response dispatch(const Command& c);
    Response select(const Command& c);
    Response readRecord(const Command& c);
    Response getProcessingOptions(const Command& c);
    Response generateAc(const Command& c);
    Response getData(const Command& c);
    Response verify(const Command& c);
    const Application* current() const;

    CardSpec spec_;
    std::vector<Prepared> prepared_;
    std::vector<PreparedDirectory> directories_;
    std::vector<int> ruleCounts_;
    // Session state (a power-on clears it).
    int selectedApp_ = -1;
    int selectedDirectory_ = -1;
    std::vector<uint8_t> lastSelectName_;
    bool gpoDone_ = false;
    int acCount_ = 0;
    bool pinVerified_ = false;
    bool pinFailed_ = false;
    Bytes heldFci_;  // the FCI of a blocked application, for GET RESPONSE
    // Kept across power-on, as a card's non-volatile memory.
    int pinTries_ = 3;
    uint16_t atc_ = 1;
};

}  // namespace sim::emv

// Cards in the simulated PIN pad's slots: the customer card and the security module.
//
// A card answers reset with its ATR and every command APDU with response data followed by
// SW1 SW2 (ISO/IEC 7816-4). The pad's card-reader messages reach a card through this
// interface only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sim {

using Apdu = std::vector<uint8_t>;

class VirtualCard {
   public:
    virtual ~VirtualCard() = default;
    // Powers the card on (cold reset) and returns its answer to reset; an empty one means the
    // card does not answer (the reader reports status '3').
    virtual std::vector<uint8_t> powerOn() = 0;
    virtual void powerOff() {}
    // The ATR of the last power-on (empty while unpowered).
    virtual std::vector<uint8_t> atr() const = 0;
    // The answer bytes the reader reports at power-on before the answer to reset (at most 15):
    // by default the first 15 bytes of the ATR. A purse card has answer bytes of its own.
    virtual std::vector<uint8_t> answerBytes() const;
    // One command APDU; returns the response data and SW1 SW2 (empty: the card does not
    // answer, and the reader reports status '3').
    virtual std::vector<uint8_t> transmit(const Apdu& command) = 0;
};

// Hex text ("00A40400", spaces allowed) to bytes; a malformed text gives what parsed so far.
std::vector<uint8_t> HexBytes(const std::string& hex);
std::string BytesHex(const std::vector<uint8_t>& bytes);

// T=0 procedure answers on request: with `t0Procedure` a card announces response data of a
// case-4 command with 61 xx (fetched with GET RESPONSE, 00 C0 00 00 xx) and answers a
// command whose Le differs from the data it has with 6C xx (to be sent again with Le = xx).
// Both kinds of card below apply this in one place (CardProcedure).
class CardProcedure {
   public:
    bool t0Procedure = false;
    // Runs one command through `handler` (which returns the full response data and SW1 SW2)
    // and applies Le and the procedure answers. GET RESPONSE is served here.
    std::vector<uint8_t> exchange(const Apdu& command,
                                  const std::function<std::vector<uint8_t>(const Apdu&)>& handler);
    void reset() { pending_.clear(); }

   private:
    std::vector<uint8_t> pending_;  // response data waiting for GET RESPONSE
};

// What every simulated card shares: its ATR, power state, the T=0 procedure and the log of
// the commands it received. A subclass answers one command in respond().
class BasicCard : public VirtualCard {
   public:
    explicit BasicCard(std::vector<uint8_t> atr);
    CardProcedure& procedure() { return procedure_; }
    // Every command received, in order.
    const std::vector<Apdu>& commands() const { return commands_; }

    std::vector<uint8_t> powerOn() override;
    void powerOff() override;
    std::vector<uint8_t> atr() const override;
    std::vector<uint8_t> transmit(const Apdu& command) final;

   protected:
    // The full answer (data and SW1 SW2) before Le and the procedure answers are applied.
    virtual std::vector<uint8_t> respond(const Apdu& command) = 0;
    virtual void onPowerOn() {}

   private:
    std::vector<uint8_t> atr_;
    bool powered_ = false;
    CardProcedure procedure_;
    std::vector<Apdu> commands_;
};

// ATR of a T=0 card with five historical bytes.
std::vector<uint8_t> DefaultAtr();

// A card answering from a table: an exact command (or a command prefix ending in '*' in the
// text form) gives its answer; anything else gives 6D 00.
class ScriptedCard : public BasicCard {
   public:
    explicit ScriptedCard(std::vector<uint8_t> atr = DefaultAtr()) : BasicCard(std::move(atr)) {}
    // Adds a row: command and answer as hex texts ("00A4040007A0000000031010", "6F..9000").
    // A command text ending with '*' matches every command that starts with it.
    ScriptedCard& on(const std::string& commandHex, const std::string& answerHex);

   protected:
    std::vector<uint8_t> respond(const Apdu& command) override;

   private:
    struct Row {
        Apdu command;
        bool prefix;
        std::vector<uint8_t> answer;
    };
    std::vector<Row> rows_;
};

// Status words.
enum : uint16_t {
    SW_OK = 0x9000,
    SW_WRONG_LENGTH = 0x6700,
    SW_NOT_FOUND = 0x6A82,
    SW_RECORD_NOT_FOUND = 0x6A83,
    SW_WRONG_P1P2 = 0x6B00,
    SW_INS_UNKNOWN = 0x6D00,
    SW_CLA_UNKNOWN = 0x6E00,
    SW_NO_CURRENT_EF = 0x6986,
};

// A small ISO/IEC 7816-4 card: a file tree (DF by name or identifier, EF with records or a
// binary body), SELECT, READ RECORD, READ BINARY and GET RESPONSE, dispatched through a table
// from INS to a handler. Subclasses (EMV, purse and security-module cards) add handlers and
// files.
class Iso7816Card : public BasicCard {
   public:
    struct Command {
        uint8_t cla, ins, p1, p2;
        std::vector<uint8_t> data;  // Lc bytes
        bool hasLe;
        int le;  // 1..256 when present (00 means 256)
    };
    struct Response {
        std::vector<uint8_t> data;
        uint16_t sw = SW_OK;
    };
    using Handler = std::function<Response(const Command&)>;

    struct File {
        uint16_t fid = 0;
        std::vector<uint8_t> name;                  // DF name (AID), may be empty
        std::vector<uint8_t> fci;                   // answer data of SELECT
        std::vector<std::vector<uint8_t>> records;  // record EF, records 1..n
        std::vector<uint8_t> body;                  // transparent EF
        uint8_t sfi = 0;                            // short file identifier of an EF
        bool isDf = false;
    };

    explicit Iso7816Card(std::vector<uint8_t> atr = {0x3B, 0x65, 0x00, 0x00, 0x9C, 0x11, 0x01, 0x01,
                                                     0x03});

    // Registers (or replaces) the handler of an instruction byte.
    void handle(uint8_t ins, Handler handler);
    // Adds a file; selection finds it by identifier or DF name.
    File& addFile(const File& file);
    // The currently selected file (null before any selection).
    const File* current() const { return current_; }

    // Parses a command APDU (cases 1 to 4, short form). False when malformed.
    static bool Parse(const Apdu& apdu, Command* out);

   protected:
    std::vector<uint8_t> respond(const Apdu& command) override;
    void onPowerOn() override { current_ = nullptr; }
    Response select(const Command& c);
    Response readRecord(const Command& c);
    Response readBinary(const Command& c);

   private:
    std::map<uint8_t, Handler> handlers_;
    std::vector<std::unique_ptr<File>> files_;
    const File* current_ = nullptr;
};

}  // namespace sim

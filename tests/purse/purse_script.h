// A purse test bench: the customer card and the security module behind the slot card seam with
// one script of both channels' commands in order, the PIN pad's display, keys and module slot
// power behind the PIN-pad calls, the purse parameter records, and the purse session of a card
// read by the last PP_iGetCard (set directly, as the recognition leaves it). Every command that
// differs from the script's next one fails the test and is answered -12.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "config/fake_records.h"
#include "slot/pad.h"
#include "support/hex.h"

namespace tk_test {

using support::Bytes;

class PurseScript {
   public:
    // Installs itself (one at a time), opens the host session, sets the terminal settings to
    // their defaults (VerifyExp, DebConf, DebPIN on, TKR 0) and the records '?', 'T', 'Q', 'O'.
    PurseScript();
    ~PurseScript();
    PurseScript(const PurseScript&) = delete;
    PurseScript& operator=(const PurseScript&) = delete;

    // Script steps: the channel's card answers `answer` (data and status word) to `command`, or
    // the slot fails with `code`.
    PurseScript& Card(const std::string& command, const std::string& answer);
    PurseScript& CardFails(const std::string& command, int16_t code);
    PurseScript& Sam(const std::string& command, const std::string& answer);
    PurseScript& SamFails(const std::string& command, int16_t code);
    // A purse card SELECT with selection data: A0 A4 P1 P2 02 id answered 61 (n + 2), then
    // A0 C0 00 00 (n + 2) answered 85 n data 90 00.
    PurseScript& CardSelect(const std::string& p1p2, const std::string& id, const Bytes& selection);

    // The module's answer to reset (empty: a class-01 module).
    PurseScript& SamAtr(const std::string& atr);

    // Keys the customer presses (host values), in turn, at the key waits; keys waiting before
    // the call are returned to the key waits with time-out 0 first.
    std::deque<int16_t> keys;
    std::deque<int16_t> staleKeys;
    // Results forced on the display (0: shown).
    std::string failDisplayOf;
    int16_t displayResult = -12;

    const std::vector<std::string>& Shown() const { return shown_; }
    // Every command that reached either channel: "card: A0 A4 ..." / "sam: 01 A4 ...".
    const std::vector<std::string>& Sent() const { return sent_; }
    const std::vector<int16_t>& SamPower() const { return samPower_; }
    std::vector<int16_t> keyWaits;  // the time-outs the key waits were given
    bool Finished() const { return next_ == steps_.size(); }
    // The commands of the script not sent, for a failure message.
    std::string Left() const;

    FakeRecords records;

   private:
    struct Step {
        int16_t channel;
        Bytes command;
        Bytes answer;
        int16_t code;
    };
    static int16_t TransmitOn(int16_t channel, int16_t n, const uint8_t* command,
                              int16_t answerSize, int16_t* answerLength, uint8_t* answer);
    static int16_t CardTransmit(int16_t n, const uint8_t* command, int16_t answerSize,
                                int16_t* answerLength, uint8_t* answer);
    static int16_t SamTransmit(int16_t n, const uint8_t* command, int16_t answerSize,
                               int16_t* answerLength, uint8_t* answer);
    static int16_t Capabilities(int16_t request, int16_t* length, uint8_t* data);
    static int16_t Display(const char* text);
    static int16_t WaitKey(int16_t timeout, LinkAbortFn abort);
    static int16_t Power(int16_t slot, int16_t action);
    static int16_t PadCapabilities(int16_t slot, int16_t request, int16_t* length, uint8_t* data);

    const PadOps* found_;
    PadOps ops_;
    std::vector<Step> steps_;
    size_t next_ = 0;
    std::vector<std::string> sent_;
    std::vector<std::string> shown_;
    std::vector<int16_t> samPower_;
    Bytes samAtr_;
};

// The purse session of a purse card proper as the recognition leaves it: PAN 6012345678901234,
// name SILVA/ANA, expiry 2712, service 101, card date 240115, balance 10000, counter 16,
// product record '1' and code 42, answer status 90 00, operator record of currency 986 with
// R$ before the amount; the purse application record with identifier 5200, file bytes 10 and
// 11, option flags 0, PIN mode 01, threshold 5000, grace 0.
void SetPurseCardSession();

// The purse session of a chip purse application: balance 10000, card number
// 6012345678901234567F, product code 7, and in the EMV data store DF5D, 5F24 271231,
// 5F25 200101 and 5F32 00 07.
void SetChipPurseSession();

// The selection data of a purse file: C4, file 52 11, status, expiry 16-bit date, balance.
Bytes PurseFileSelection(uint8_t status, uint16_t expiry, uint32_t balance);
// The selection data of the key file: the key mask in byte 9.
Bytes KeyFileSelection(uint8_t mask);

}  // namespace tk_test

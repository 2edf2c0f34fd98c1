// A security module for tests of the module commands and start-up: installed as the slot card
// of the module's channel (SlotCardInstall, PP_SLOT_SAM) with a script of expected commands and
// the answers to give, and in front of the PIN-pad calls in force (PadInstall) for the module
// slot's power and answer to reset; calls about the customer card slot go on to the calls it
// found. Every call that reaches it is recorded; a command that differs from the script's next
// one fails the test and is answered -12 (no answer). Construct it after any fake PIN pad of
// the test, so that it is destroyed first.
#pragma once

#include <cstdint>
#include <vector>

#include "slot/pad.h"
#include "support/hex.h"

namespace support {

class ScriptedSam {
   public:
    ScriptedSam();  // installs itself (one at a time); its answer to reset is empty
    ~ScriptedSam();
    ScriptedSam(const ScriptedSam&) = delete;
    ScriptedSam& operator=(const ScriptedSam&) = delete;

    // The module answers `answer` (data and status word) to `command`.
    ScriptedSam& Expect(const Bytes& command, const Bytes& answer);
    // The slot fails with the host code `code` when `command` is sent.
    ScriptedSam& ExpectFailure(const Bytes& command, int16_t code);
    // The answer to reset given after a power-on.
    ScriptedSam& Atr(const Bytes& atr);
    // Power-on or the answer-to-reset request fails with a host code.
    ScriptedSam& FailPowerOn(int16_t code);
    ScriptedSam& FailAtr(int16_t code);

    const std::vector<Bytes>& Sent() const { return sent_; }
    // The power actions asked, in order (1 on, 2 off).
    const std::vector<int16_t>& PowerActions() const { return powerActions_; }
    int AtrRequests() const { return atrRequests_; }
    bool Finished() const { return next_ == commands_.size(); }

   private:
    static int16_t Power(int16_t slot, int16_t action);
    static int16_t Capabilities(int16_t slot, int16_t request, int16_t* length, uint8_t* data);
    static int16_t Transmit(int16_t n, const uint8_t* command, int16_t answerSize,
                            int16_t* answerLength, uint8_t* answer);
    static int16_t CardCapabilities(int16_t request, int16_t* length, uint8_t* data);

    const PadOps* found_;  // the PIN-pad calls in force before
    PadOps ops_;
    std::vector<Bytes> commands_;
    std::vector<Bytes> answers_;
    std::vector<int16_t> codes_;
    size_t next_ = 0;
    std::vector<Bytes> sent_;
    std::vector<int16_t> powerActions_;
    Bytes atr_;
    int16_t powerOnCode_ = 0;
    int16_t atrCode_ = 0;
    int atrRequests_ = 0;
};

}  // namespace support

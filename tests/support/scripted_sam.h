// A security module for tests of the module commands and start-up, installed in the module's
// slot seam (SamSlotInstall): its answer to reset, its power switch and a script of expected
// commands with the answers to give. Every call that reaches it is recorded; a command that
// differs from the script's next one fails the test and is answered -12 (no answer).
#pragma once

#include <cstdint>
#include <vector>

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
    static int16_t AnswerToReset(int16_t slot, int16_t* length, uint8_t* data);
    static int16_t Transmit(int16_t slot, int16_t n, const uint8_t* command, int16_t* answerLength,
                            uint8_t* answer);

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

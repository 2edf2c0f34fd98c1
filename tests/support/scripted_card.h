// A customer card for tests of the card command layer: a script of expected commands and the
// answers to give, installed for slot 0 through the slot card seam (SlotCardInstall). Every command
// that reaches it is recorded; a command that differs from the script's next one fails the test and
// is answered -90 (no answer from the card reader).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/hex.h"

namespace support {

class ScriptedCard {
   public:
    // Installs itself as the customer card (one at a time); protocol is the answer to the
    // protocol request (0 = T=0, 1 = T=1).
    explicit ScriptedCard(uint8_t protocol = 0);
    ~ScriptedCard();
    ScriptedCard(const ScriptedCard&) = delete;
    ScriptedCard& operator=(const ScriptedCard&) = delete;

    // The card answers `answer` (data and status word) to `command`.
    ScriptedCard& Expect(const Bytes& command, const Bytes& answer);
    // The slot fails with `code` when `command` is sent.
    ScriptedCard& ExpectFailure(const Bytes& command, int16_t code);
    // The protocol request gives these bytes, or fails with a code.
    void SetProtocolAnswer(const Bytes& answer);
    void FailProtocol(int16_t code);

    const std::vector<Bytes>& Sent() const { return sent_; }
    int ProtocolRequests() const { return protocolRequests_; }
    // The answer buffer sizes the layer offered, one per command.
    const std::vector<int16_t>& AnswerSizes() const { return answerSizes_; }
    // True when every scripted command has been sent.
    bool Finished() const { return next_ == script_.size(); }

   private:
    struct Step {
        Bytes command;
        Bytes answer;
        int16_t code;
    };
    static int16_t Transmit(int16_t commandLength, const uint8_t* command, int16_t answerSize,
                            int16_t* answerLength, uint8_t* answer);
    static int16_t GetCapabilities(int16_t request, int16_t* length, uint8_t* data);

    std::vector<Step> script_;
    size_t next_ = 0;
    std::vector<Bytes> sent_;
    std::vector<int16_t> answerSizes_;
    Bytes protocolAnswer_;
    int16_t protocolCode_ = 0;
    int protocolRequests_ = 0;
};

}  // namespace support

// A customer card for the offline PIN tests in the simulated PIN pad: it answers GET DATA of
// the PIN Try Counter (9F17) as told and each VERIFY with the next status word of a list (the
// last one again when the list runs out); any other command gets 6D 00. Every command is
// recorded (BasicCard::commands()).
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "core/virtual_card.h"
#include "testing/sim_pad.h"

namespace support {

class PinCard : public sim::BasicCard {
   public:
    PinCard() : BasicCard(sim::DefaultAtr()) {}
    // The whole answer to GET DATA 9F17 (data and status word), "6A88" for a card without it.
    PinCard& tryCounter(const std::string& answerHex) {
        tryCounter_ = answerHex;
        return *this;
    }
    // Status words for the VERIFY commands, in order ("63C2", "9000").
    PinCard& verify(std::initializer_list<const char*> sws) {
        for (const char* sw : sws) verify_.push_back(sw);
        return *this;
    }
    // The VERIFY commands received, in hexadecimal.
    std::deque<std::string> verifies;

   protected:
    std::vector<uint8_t> respond(const sim::Apdu& c) override;

   private:
    std::string tryCounter_ = "9F170103 9000";
    std::deque<std::string> verify_;
};

// Schedules the customer's answer to the next PIN prompt: `pin` typed and confirmed, "D" the
// cancel key, "" the pad's own time-out; `delayMs` after the prompt appears.
void AnswerNextPinPrompt(sim::SimPad& pad, const std::string& pin, uint64_t delayMs = 400);

}  // namespace support
